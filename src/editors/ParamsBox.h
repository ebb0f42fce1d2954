#pragma once
// TKSTScrollBox: the parameters box. It turns parameter definition lines into a column of
// captioned edit fields, fills them from a memo field of the current record of a table, and
// writes them back as a fresh memo when the owner saves the record.
//
// States: empty and hidden (at creation and after ClearParamFields), building (hidden), shown
// (after LoadParamFields). The box never posts the record; it writes the memo only in
// SaveParamFields.
//
// Keys in a field: Down and Enter move to the next field, Up to the previous one, both wrapping;
// Ctrl+E edits the field's text in the text editor dialog; Delete, Backspace and every
// character key mark the record modified.
//
// A list longer than the box's 100 slots shows its first 100 lines and says so at the bottom;
// the fields of the lines after them are not shown, and a save writes their stored values back
// unchanged, so no stored parameter is lost.
#include <QScrollArea>
#include <array>
#include <string>
#include <vector>

#include "editors/ParamDefinition.h"
#include "editors/ParamLayout.h"

class QLabel;
class QLineEdit;

namespace kv {

class TKstAdsTable;

class TKSTScrollBox : public QScrollArea {
    Q_OBJECT
public:
    // The tag a heading carries; a field's edit box carries its slot number (1-100).
    static constexpr int kHeadingTag = 999;

    explicit TKSTScrollBox(QWidget* parent = nullptr);

    // The table whose current record is edited (not owned) and the name of its memo field.
    void SetTable(TKstAdsTable* table) { table_ = table; }
    TKstAdsTable* Table() const { return table_; }
    void SetField(const std::string& field) { field_ = field; }
    const std::string& Field() const { return field_; }

    // The definition lines; blank lines are removed on assignment. The box keeps its own copy.
    void SetList(std::vector<std::string> lines);
    const std::vector<std::string>& List() const { return list_; }

    // Empties the slots and the list, destroys the controls; the box is empty and hidden.
    void ClearParamFields();
    // Builds the controls for the list and fills them from the memo of the current record
    // (Table and Field must be set). Does not mark the record modified.
    void LoadParamFields();
    // Raises "Please enter a value for required field" (focus on that field) when a required
    // field is empty; otherwise, when fields were loaded, writes the memo and marks the table
    // modified. Without fields the memo is left as it is.
    void SaveParamFields();
    // Focuses the box, then the control in slot 1 if there is one.
    void SetFocus();

    // The control of slot n (1-100): a field's edit box, a heading, or nullptr.
    QWidget* Slot(int n) const;
    // The caption label of the field in slot n, or nullptr.
    QLabel* SlotLabel(int n) const;

signals:
    // A key marked the table's record modified.
    void RecordModified();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void DestroyControls();
    void BuildControls();
    void BuildHeading(int slot, const ParamDefinition& def, int top);
    void BuildField(int slot, const ParamDefinition& def, int top);
    // The slot of the next field from `slot` in direction `step`, wrapping; 0 when none.
    int NextFieldSlot(int slot, int step) const;
    void FocusSlot(int slot);
    void EditInDialog(QLineEdit* edit);
    void MarkModified();
    // The texts of every line: the fields' texts for the shown lines, the loaded values after.
    std::vector<std::string> CurrentTexts() const;

    TKstAdsTable* table_ = nullptr;
    std::string field_;
    std::vector<std::string> list_;
    std::vector<ParamDefinition> defs_;   // the lines the controls were built from
    std::vector<std::string> loaded_;     // the texts they were loaded with
    std::array<QWidget*, kParamSlots> slots_{};
    std::array<QLabel*, kParamSlots> labels_{};
    QWidget* content_ = nullptr;
};

}  // namespace kv
