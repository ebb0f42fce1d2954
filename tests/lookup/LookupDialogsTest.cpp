// The lookup dialogs as an operator uses them, on Qt's offscreen platform over real sites, forms
// and device tables in a temporary folder.
#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>
#include <stdlib.h>

#include "OffscreenApp.h"
#include "TempFolder.h"
#include "data/Installation.h"
#include "data/TableClasses.h"
#include "lookup/DeviceFilter.h"
#include "lookup/DeviceLookup.h"
#include "lookup/FormsLookup.h"
#include "lookup/SiteLookup.h"
#include "util/Dialogs.h"

using namespace kv;

namespace {

// Called from every SetUp, so a QApplication on the offscreen platform exists before any widget is
// built.
QApplication& App() { return kv::test::OffscreenApp("lookup_dialog_tests"); }

// Fixture using source mode '1' and server type 0, with its root in a temporary folder. It opens
// empty sites, forms and devices tables there, and collects shown messages in shown.
class LookupDialogs : public ::testing::Test {
public:
    void SetUp() override {
        App();
        Installation().sourceMode = '1';
        Installation().serverType = 0;
        SetRootFolder(dir.Path() + "root");
        // Only the second callback, a message with an int, is set; the device page-range test
        // reads what it collected.
        SetOperatorDialogs({{}, [this](const std::string& m, int) { shown.push_back(m); }});
        sites.Open(0, dir.Path());
        forms.Open(0, dir.Path());
        devices.Open(0, dir.Path());
    }
    void TearDown() override { SetOperatorDialogs({}); }

    void AddSite(const std::string& site, const std::string& name) {
        sites.AppendRec();
        sites.sStr("SITE", site);
        sites.sStr("SITENAME", name);
        sites.PostRec();
    }
    void AddForm(const std::string& site, const std::string& code, const std::string& speed, bool inactive = false) {
        forms.AppendRec();
        forms.sStr("SITE", site);
        forms.sStr("FORMCODE", code);
        forms.sStr("SPEEDCODE", speed);
        forms.sBool("INACTIVE", inactive);
        forms.PostRec();
    }
    void AddDevice(const std::string& code, const std::string& type, bool inactive = false) {
        devices.AppendRec();
        devices.sStr("SITE", "MAIN");
        devices.sStr("DEVCODE", code);
        devices.sStr("DEVTYPE", type);
        devices.sBool("INACTIVE", inactive);
        devices.PostRec();
    }
    // Shows a dialog as the operator sees it, its grid counted.
    void Show(QDialog& dialog, TLookupGrid& grid) {
        dialog.show();
        QApplication::setActiveWindow(&dialog);
        ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
        grid.Model()->Cache().WaitUntilComplete();
        QTest::qWait(20);
    }
    // What the grid shows in a column, top to bottom.
    static std::vector<std::string> Column(TLookupGrid& grid, int column) {
        grid.Model()->Cache().WaitUntilComplete();
        QTest::qWait(20);
        std::vector<std::string> out;
        for (int r = 0; r < grid.model()->rowCount(); ++r)
            out.push_back(grid.model()->index(r, column).data().toString().toStdString());
        return out;
    }
    // Display text of the given column in the grid's current row.
    static std::string SelectedRow(TLookupGrid& grid, int column) {
        return grid.currentIndex().siblingAtColumn(column).data().toString().toStdString();
    }

    test::TempFolder dir;
    Sites_Table sites;
    Forms_Table forms;
    Device_Table devices;
    std::vector<std::string> shown;
};

}  // namespace

// The search uses the SITENAME index. Typed "sm" shows as "SM" and finds SMITH HOSPITAL (S2). A
// period is refused. Backspace to "S" still matches SMITH first. An empty box goes back to the
// first record, A1.
TEST_F(LookupDialogs, SitesLookupSearchesAsTheOperatorTypes) {
    AddSite("A1", "ALPHA CLINIC");
    AddSite("B7", "BAY HOSPITAL");
    AddSite("S2", "SMITH HOSPITAL");
    AddSite("S3", "SOUTH CLINIC");
    TFormSiteLookup lookup(sites);
    Show(lookup, *lookup.DBGrid);
    EXPECT_EQ(lookup.windowTitle().toStdString(), "Sites Lookup");
    QLineEdit* box = lookup.edtSearchFor;
    EXPECT_TRUE(box->hasFocus());
    // The chooser lists the indexes but the record id's, on the site name.
    std::vector<std::string> fields;
    for (int i = 0; i < lookup.cboSearchField->count(); ++i) fields.push_back(lookup.cboSearchField->itemText(i).toStdString());
    EXPECT_EQ(fields, (std::vector<std::string>{"PRIMARY", "SITENAME"}));
    EXPECT_EQ(lookup.cboSearchField->currentText().toStdString(), "SITENAME");
    EXPECT_TRUE(lookup.cboSearchField->isVisible());

    QTest::keyClicks(box, "sm");
    EXPECT_EQ(box->text().toStdString(), "SM");
    EXPECT_EQ(sites.vStr("SITE"), "S2");
    EXPECT_EQ(SelectedRow(*lookup.DBGrid, 1), "SMITH HOSPITAL");
    QTest::keyClick(box, Qt::Key_Period);  // ignored
    EXPECT_EQ(box->text().toStdString(), "SM");
    EXPECT_EQ(sites.vStr("SITE"), "S2");
    QTest::keyClick(box, Qt::Key_Backspace);
    EXPECT_EQ(box->text().toStdString(), "S");
    EXPECT_EQ(sites.vStr("SITE"), "S2");
    QTest::keyClick(box, Qt::Key_Backspace);
    EXPECT_EQ(box->text().toStdString(), "");
    EXPECT_EQ(sites.vStr("SITE"), "A1");
    EXPECT_EQ(SelectedRow(*lookup.DBGrid, 1), "ALPHA CLINIC");

    // "ALPHA CLINIC" is the first name not below "ABCDEFGHIJKLMNO", so the table stays on A1. Down
    // then moves the grid to BAY HOSPITAL (B7), and Return accepts that row and closes the dialog.
    QTest::keyClicks(box, "ABCDEFGHIJKLMNOP");
    EXPECT_EQ(box->text().toStdString(), "ABCDEFGHIJKLMNO");  // the sixteenth is refused
    EXPECT_EQ(sites.vStr("SITE"), "A1");
    QTest::keyClick(box, Qt::Key_Down);                       // passed to the grid
    QTest::keyClick(box, Qt::Key_Return);
    EXPECT_EQ(lookup.result(), QDialog::Accepted);
    EXPECT_FALSE(lookup.isVisible());
    EXPECT_EQ(sites.vStr("SITE"), "B7");
    EXPECT_EQ(sites.CurrentIndexName(), "PRIMARY");  // the table's own index again
}

// Keys of letters beyond ASCII are typed into the search like any letter; Tab leaves the grid.
TEST_F(LookupDialogs, SearchTakesLettersBeyondAsciiAndTabLeavesTheGrid) {
    // Sorting explains the match. Space sorts below 'A', so the typed text (the two-byte letter
    // followed by "BER K") sorts before the Z9 name, and the first name at or above it is the U1
    // name.
    AddSite("A1", "ALPHA CLINIC");
    AddSite("U1", "\xc3\x9c" "BER KLINIK");
    AddSite("Z9", "\xc3\x9c" "BERALL");
    TFormSiteLookup lookup(sites);
    Show(lookup, *lookup.DBGrid);
    QLineEdit* box = lookup.edtSearchFor;
    // A key event carrying the lower-case letter as UTF-8 text; the box shows its upper-case form.
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Udiaeresis, Qt::NoModifier, QString::fromUtf8("\xc3\xbc"));  // ü
    QApplication::sendEvent(box, &press);
    QTest::keyClicks(box, "ber k");
    EXPECT_EQ(box->text().toStdString(), "\xc3\x9c" "BER K");
    EXPECT_EQ(sites.vStr("SITE"), "U1");
    // Tab from the grid moves focus away without moving the table's record.
    lookup.DBGrid->setFocus();
    QTest::keyClick(lookup.DBGrid, Qt::Key_Tab);
    EXPECT_FALSE(lookup.DBGrid->hasFocus());
    EXPECT_EQ(sites.vStr("SITE"), "U1");
}

// The filter hides D4, and the table sits on B2 before the dialog opens. Typing X on the name
// index finds XRAY (C3). Cancel must give back record B2, the PRIMARY index and the same filter.
TEST_F(LookupDialogs, CancelGivesTheTableBackWhereItWas) {
    AddSite("A1", "ZULU");
    AddSite("B2", "YANKEE");
    AddSite("C3", "XRAY");
    AddSite("D4", "WHISKEY");
    sites.ApplyFilter("SITE<>\"D4\"");
    ASSERT_TRUE(sites.FindKey({"B2"}));
    TFormSiteLookup lookup(sites);
    Show(lookup, *lookup.DBGrid);
    EXPECT_EQ(SelectedRow(*lookup.DBGrid, 0), "B2");  // the grid opens on the table's record
    QTest::keyClicks(lookup.edtSearchFor, "X");
    EXPECT_EQ(sites.vStr("SITE"), "C3");
    // Another search field: the search starts again at the top of that order.
    lookup.cboSearchField->setCurrentIndex(0);
    // setCurrentIndex alone does not emit activated, which is only sent on user interaction, so
    // the signal is emitted here by hand.
    emit lookup.cboSearchField->activated(0);
    EXPECT_EQ(sites.CurrentIndexName(), "PRIMARY");
    EXPECT_EQ(lookup.edtSearchFor->text().toStdString(), "");
    EXPECT_EQ(sites.vStr("SITE"), "A1");
    QTest::mouseClick(lookup.btnCancel, Qt::LeftButton);
    EXPECT_EQ(lookup.result(), QDialog::Rejected);
    EXPECT_EQ(sites.vStr("SITE"), "B2");
    EXPECT_EQ(sites.CurrentIndexName(), "PRIMARY");
    EXPECT_TRUE(sites.Filtered());
    EXPECT_EQ(sites.Filter(), "SITE<>\"D4\"");
}

// On an empty table, Return and Use leave the dialog open; only Escape closes it, as rejected.
TEST_F(LookupDialogs, EnterOnAnEmptyTableDoesNothing) {
    TFormSiteLookup lookup(sites);
    Show(lookup, *lookup.DBGrid);
    QTest::keyClick(lookup.edtSearchFor, Qt::Key_Return);
    QTest::mouseClick(lookup.btnUse, Qt::LeftButton);
    EXPECT_TRUE(lookup.isVisible());
    QTest::keyClick(lookup.edtSearchFor, Qt::Key_Tab);  // Tab leaves the search box
    EXPECT_FALSE(lookup.edtSearchFor->hasFocus());
    lookup.edtSearchFor->setFocus();
    QTest::keyClick(lookup.edtSearchFor, Qt::Key_Escape);
    EXPECT_FALSE(lookup.isVisible());
    EXPECT_EQ(lookup.result(), QDialog::Rejected);
}

// MAIN has no speed codes, so its forms list in primary order, and MID is hidden as inactive. EAST
// has speed codes, so they order by speed code with the blank one first. There, typing "2" finds
// ADMIT. The braces close the first dialog before the second is built on the same table.
TEST_F(LookupDialogs, FormsLookupOrdersBySpeedCodeOrByFormCode) {
    AddForm("MAIN", "ZETA", "");
    AddForm("MAIN", "ALPHA", "");
    AddForm("MAIN", "MID", "", true);
    AddForm("EAST", "XRAY", "1");
    AddForm("EAST", "ADMIT", "2");
    AddForm("EAST", "BLANK", "");
    AddForm("WEST", "OTHER", "");
    {
        TFormFormsLookup lookup(forms, "MAIN");
        Show(lookup, *lookup.DBGrid);
        EXPECT_EQ(lookup.windowTitle().toStdString(), "Forms Lookup (Site=MAIN)");
        EXPECT_EQ(Column(*lookup.DBGrid, 2), (std::vector<std::string>{"ALPHA", "ZETA"}));  // primary order
        QTest::keyClicks(lookup.edtSearchFor, "Z");
        EXPECT_EQ(forms.vStr("FORMCODE"), "ZETA");
        QTest::keyClick(lookup.edtSearchFor, Qt::Key_Return);
        EXPECT_EQ(lookup.result(), QDialog::Accepted);
        EXPECT_EQ(forms.vStr("FORMCODE"), "ZETA");
        EXPECT_FALSE(forms.Filtered());
    }
    TFormFormsLookup lookup(forms, "EAST");
    Show(lookup, *lookup.DBGrid);
    EXPECT_EQ(Column(*lookup.DBGrid, 2), (std::vector<std::string>{"BLANK", "XRAY", "ADMIT"}));  // speed code order
    QTest::keyClicks(lookup.edtSearchFor, "2");
    EXPECT_EQ(forms.vStr("FORMCODE"), "ADMIT");
    QTest::keyClick(lookup.edtSearchFor, Qt::Key_Escape);
    EXPECT_EQ(lookup.result(), QDialog::Rejected);
}

// Type P lists the active L, P and S devices, leaving out the inactive OLDLASER. Down moves from
// LABEL to LASER. A To page of 1000 is refused with a message: the dialog stays open, focus
// returns to that box and the grid keeps its rows. Pages 3 to 12 are then accepted into
// PrintRange.
TEST_F(LookupDialogs, DeviceLookupForPrintersAndItsPageRange) {
    AddDevice("DISK", "D");
    AddDevice("FAX", "F");
    AddDevice("LABEL", "L");
    AddDevice("OLDLASER", "P", true);
    AddDevice("LASER", "P");
    AddDevice("SCREEN", "S");
    TFormDeviceLookup lookup(devices, "MAIN", "P");
    Show(lookup, *lookup.DBGrid);
    EXPECT_EQ(lookup.windowTitle().toStdString(), "Device Lookup (Site=MAIN)");
    EXPECT_EQ(Column(*lookup.DBGrid, 0), (std::vector<std::string>{"LABEL", "LASER", "SCREEN"}));
    EXPECT_TRUE(lookup.EditCopies->isEnabled());
    lookup.DBGrid->setFocus();
    QTest::keyClick(lookup.DBGrid, Qt::Key_Down);
    EXPECT_EQ(devices.vStr("DEVCODE"), "LASER");
    lookup.EditToPage->setFocus();
    lookup.EditToPage->selectAll();
    QTest::keyClicks(lookup.EditToPage, "1000");
    QTest::mouseClick(lookup.btnUse, Qt::LeftButton);
    EXPECT_TRUE(lookup.isVisible());
    ASSERT_FALSE(shown.empty());
    EXPECT_EQ(shown.back(), "Invalid \"To\" page number.");
    EXPECT_TRUE(lookup.EditToPage->hasFocus());
    EXPECT_EQ(Column(*lookup.DBGrid, 0).size(), 3u);  // the list stays as it was
    lookup.EditToPage->setText("12");
    lookup.EditFromPage->setText("3");
    QTest::mouseClick(lookup.btnUse, Qt::LeftButton);
    EXPECT_FALSE(lookup.isVisible());
    EXPECT_EQ(lookup.result(), QDialog::Accepted);
    EXPECT_EQ(devices.vStr("DEVCODE"), "LASER");  // the choice survives the filter's removal
    EXPECT_FALSE(devices.Filtered());
    EXPECT_EQ(PrintRange().firstPage, 3);
    EXPECT_EQ(PrintRange().lastPage, 12);
}

// Type F lists only FAX and disables copies and pages. The range preset to 5 and 6 reads 1 and 999
// after Cancel.
TEST_F(LookupDialogs, DeviceLookupCancelAndOtherTypes) {
    AddDevice("DISK", "D");
    AddDevice("FAX", "F");
    PrintRange() = {5, 6};
    TFormDeviceLookup lookup(devices, "MAIN", "F");
    Show(lookup, *lookup.DBGrid);
    EXPECT_EQ(Column(*lookup.DBGrid, 0), (std::vector<std::string>{"FAX"}));
    EXPECT_FALSE(lookup.EditCopies->isEnabled());
    EXPECT_FALSE(lookup.EditToPage->isEnabled());
    QTest::mouseClick(lookup.btnCancel, Qt::LeftButton);
    EXPECT_EQ(lookup.result(), QDialog::Rejected);
    EXPECT_EQ(PrintRange().firstPage, 1);
    EXPECT_EQ(PrintRange().lastPage, 999);
    EXPECT_FALSE(devices.Filtered());
}
