/*
 * Implements the lookup grid, its navigator and the dialogs' bottom button row. The model reports
 * the table's current row and SyncRow selects it; the operator's selection moves the table, and
 * syncing_ keeps the grid's own selection change from moving it back. Navigator buttons move the
 * table of the data source set on them, settling on the last or first record past either end.
 */
#include "lookup/LookupGrid.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QToolButton>
#include <algorithm>

#include "dialogs/ExceptionHandler.h"

namespace kv {

TLookupGrid::TLookupGrid(QWidget* parent) : QTableView(parent) {
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    verticalHeader()->hide();
    horizontalHeader()->setStretchLastSection(true);
    setTabKeyNavigation(false);  // Tab leaves the grid for the next control, as in any dialog
}

TLookupGrid::~TLookupGrid() {
    setModel(nullptr);
    delete model_;
}

void TLookupGrid::Bind(TKstAdsTable& table, std::vector<TableGridModel::Column> columns) {
    source_.SetDataSet(&table);
    // The model and its connections are made on the first Bind only; a later Bind reloads the same
    // model.
    if (!model_) {
        model_ = new TableGridModel(source_, this);
        setModel(model_);
        connect(model_, &TableGridModel::currentRowChanged, this, [this](int row) { SyncRow(row); });
        connect(selectionModel(), &QItemSelectionModel::currentRowChanged, this, [this](const QModelIndex& current) {
            TKstAdsTable* t = source_.DataSet();
            if (syncing_ || !current.isValid() || !t) return;
            Guarded([&] {
                const long long recNo = model_->RecNoOfRow(current.row());
                // A row with no record number, or the table's current record, causes no move.
                if (recNo != 0 && recNo != t->RecNo()) source_.GoTo(recNo);
            });
        });
    } else {
        model_->Reload();
    }
    // Widths are copied before the columns move into the model.
    std::vector<int> widths;
    for (const auto& c : columns) widths.push_back(c.width);
    model_->SetColumns(std::move(columns));
    for (size_t i = 0; i < widths.size(); ++i) {
        // A width of zero or less keeps the view's default; a larger one is widened to the title's
        // width when that is wider.
        if (widths[i] > 0) setColumnWidth(static_cast<int>(i), std::max(widths[i], TitleWidth(*this, static_cast<int>(i))));
    }
}

void TLookupGrid::SyncRow(int row) {
    if (row < 0 || !selectionModel()) return;
    syncing_ = true;
    const QModelIndex index = model_->index(row, 0);
    if (currentIndex().row() != row) {
        selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    }
    scrollTo(index);
    syncing_ = false;
}

TLookupNavigator::TLookupNavigator(QWidget* parent) : QWidget(parent) {
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    const struct {
        const char* name;
        const char* text;
        void (TKstAdsTable::*move)();
    } buttons[] = {{"btnFirst", "|<", &TKstAdsTable::First},
                   {"btnPrior", "<", &TKstAdsTable::Prior},
                   {"btnNext", ">", &TKstAdsTable::Next},
                   {"btnLast", ">|", &TKstAdsTable::Last}};
    for (const auto& b : buttons) {
        auto* button = new QToolButton;
        button->setObjectName(b.name);
        button->setText(b.text);
        // The buttons take no focus, so clicking them leaves focus where it was.
        button->setFocusPolicy(Qt::NoFocus);
        layout->addWidget(button);
        connect(button, &QToolButton::clicked, this, [this, move = b.move] {
            Guarded([&] {
                TKstAdsTable* t = source_ ? source_->DataSet() : nullptr;
                if (!t || !t->Active()) return;
                (t->*move)();
                // A move past either end settles back on the last or first record; an empty table
                // stays as it is.
                if (t->Eof() && t->RecordCount() > 0) t->Last();
                if (t->Bof() && t->RecordCount() > 0) t->First();
            });
        });
    }
    layout->addStretch();
}

LookupButtonRow AddLookupButtonRow(QBoxLayout& layout) {
    auto* bottom = new QHBoxLayout;
    LookupButtonRow row{new TLookupNavigator, new QPushButton("&Use"), new QPushButton("&Cancel")};
    row.navigator->setObjectName("DBNavigator");
    row.use->setObjectName("btnUse");
    row.cancel->setObjectName("btnCancel");
    // Neither button becomes the default when focused, so Enter does not press them through the
    // dialog.
    row.use->setAutoDefault(false);
    row.cancel->setAutoDefault(false);
    bottom->addWidget(row.navigator);
    bottom->addStretch();
    bottom->addWidget(row.use);
    bottom->addWidget(row.cancel);
    layout.addLayout(bottom);
    return row;
}

}  // namespace kv
