/*
 * Opens a communication log table and appends the controller's own lines to it. OpenLog must have
 * opened the table before WriteCtrlLog appends a record, fills its four fields, posts it and
 * refreshes the table.
 */
#include "data/CommLogTable.h"

#include "data/Installation.h"
#include "data/RecordEdit.h"
#include "util/DateText.h"
#include "util/StrUtil.h"

namespace kv {

CommLog_Table::CommLog_Table() : CommLog_Table(TableEngine()) { followsInstallation_ = true; }

CommLog_Table::CommLog_Table(Engine& engine) : TSchemaTable(TableClassDefOf("CommLog_Table"), engine) {}

void CommLog_Table::OpenLog(int serverType, const std::string& folder, const std::string& tableName,
                            bool useSharedConnection) {
    // There is no shared connection in this program: the table is opened by path with the
    // internet server mode the connection would have used.
    const int mode = useSharedConnection ? 2 : serverType;
    // Only a default-constructed table switches engines here, closing any open table first; a
    // table built with an explicit engine keeps that engine.
    if (followsInstallation_) {
        if (Active()) CloseTable();
        UseEngine(TableEngine());
    }
    PrepareTable(mode, true, folder, tableName, 512);
    const std::string program = Installation().programId;
    // For the KVCLIENT and KVSOLO programs, a table named LOG (in any case) gets verification and
    // a PRIMARY index on DATE;TIME before it is opened.
    if ((program == "KVCLIENT" || program == "KVSOLO") && UpperCase(tableName) == "LOG") {
        SetVerify(true);
        DefineIndex("PRIMARY", "DATE;TIME", 0);
    }
    OpenTable();
}

void WriteCtrlLog(CommLog_Table& log, int level, const std::string& message) {
    TRecordEdit line(log, TRecordEdit::Mode::Append);
    log.sStr("DATE", TodayText());
    log.sStr("TIME", NowTimeText());
    log.sStr("LEVEL", std::to_string(level));
    log.sStr("MSG", UpperCase(message));
    // Refresh runs only after Post has returned; a Post that raises skips it.
    line.Post();
    log.Refresh();
}

}  // namespace kv
