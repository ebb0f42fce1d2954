/*
 * Fills three tables of a shared folder with demo content: a parameter definition record for
 * KVMPI, three program configuration records and three alert records. WriteConfigurationDemo calls
 * the three writers in turn, and each opens its own table object on the folder. Each writer builds
 * records with AppendRec, the sStr, sInt and sBool setters, and PostRec. Before writing, each
 * checks whether its content is already there (the KVMPI key, or any record at all); if so it
 * writes nothing, so later runs add nothing.
 */
#include "ConfigDemo.h"

#include "data/TableClasses.h"

namespace kv {

namespace {

// The parameters the patient-index importer reads from its configuration record's DATA memo.
const char kMpiParamDefinitions[] =
    "#Feed\r\n"
    "InFolder;Folder of incoming HL7 files;c;60;y;n;%ROOT%/HL7/IN;Where the feed drops its ADT messages.\r\n"
    "FileMask;File mask;c;20;n;n;*.HL7;Which files of that folder are messages.\r\n"
    "DoneFolder;Folder for processed files;c;60;n;n;%ROOT%/HL7/DONE;Where each message goes once imported.\r\n"
    "#Matching\r\n"
    "MatchOnSSN;Match patients on SSN;b;1;n;n;;When Y a patient is matched on SSN when the MRN differs.\r\n"
    "UpdateNames;Update changed names;b;1;n;n;1;When Y an ADT message that changes a name updates the index.\r\n"
    "Facility;Sending facility;c;10;n;y;;Only messages of this facility (MSH-4) are imported; empty for all.";

// Stores the definitions memo under the key KVMPI in the parameters table. When that key is
// already found, it returns without touching the record, so an edited definition is kept.
void WriteDefinitions(const std::string& folder) {
    Params_Table params;
    params.Open(0, folder);
    if (params.FindKey({"KVMPI"})) return;
    params.AppendRec();
    params.sStr("FIELD", "KVMPI");
    params.sStr("DATA", kMpiParamDefinitions);
    params.PostRec();
}

// The guard covers the whole table. If it holds any record at all, even one for another program,
// none of the three records below is written.
void WriteConfigurations(const std::string& folder) {
    Config_Table config;
    config.Open(0, folder);
    if (config.RecordCount() > 0) return;
    // One row per configuration record. The data and mapping fields are CRLF-separated memo text,
    // and a runSecs of 0 means the field is not set.
    const struct {
        const char *program, *site, *datatype, *prodTest, *direction, *desc, *data, *mapping;
        int runSecs;
    } records[] = {
        {"KVMPI", "MAIN", "HL7-ADT", "PROD", "INBOUND", "ADT FEED FROM THE HOSPITAL",
         "INFOLDER=%ROOT%/HL7/IN\r\nFILEMASK=*.HL7\r\nDONEFOLDER=%ROOT%/HL7/DONE\r\nMATCHONSSN=0\r\nUPDATENAMES=1\r\nFACILITY=MAIN",
         "MRN,PID,3,1,\r\nLASTNAME,PID,5,1,\r\nFIRSTNAME,PID,5,2,\r\nDOB,PID,7,,DATE\r\nSSN,PID,19,,SSN", 30},
        {"KVORDER", "MAIN", "HL7-ORDERS", "TEST", "INBOUND", "ORDERS FROM RADIOLOGY", "", "", 60},
        {"KVFTP", "CLINIC", "PDF", "PROD", "OUTBOUND", "REPORTS TO THE CLINIC", "", "", 0},
    };
    for (const auto& r : records) {
        config.AppendRec();
        config.InitLogicals();
        config.sStr("PROGRAM", r.program);
        config.sStr("SITE", r.site);
        config.sStr("DATATYPE", r.datatype);
        config.sStr("PROD-TEST", r.prodTest);
        config.sStr("DIRECTION", r.direction);
        config.sStr("DESC", r.desc);
        config.sStr("DATA", r.data);
        config.sStr("MAPPING", r.mapping);
        // RUNSECS is written only for a positive value, so KVFTP (0) keeps whatever the new record
        // holds in that field.
        if (r.runSecs > 0) config.sInt("RUNSECS", r.runSecs);
        config.PostRec();
    }
}

// Writes the three alert records, each with ALLSITES set. As with the configurations, any existing
// record in the alerts table stops the whole batch.
void WriteAlerts(const std::string& folder) {
    Alerts_Table alerts;
    alerts.Open(0, folder);
    if (alerts.RecordCount() > 0) return;
    // The hours, event value, folder, email and schedule time are text and are written even when
    // empty. A minutes value of 0 leaves SCHMINS unset, so only FAXQUEUE (15) gets one.
    const struct {
        const char *id, *desc;
        int type;
        const char *hours, *eventVal, *folderName, *email, *time1;
        int minutes;
    } records[] = {
        {"ESIGN", "REPORTS WAITING FOR E-SIGN", 1, "24", "", "", "OPS", "07:00", 0},
        {"FAXQUEUE", "FAX FOLDER NOT EMPTYING", 13, "", "25", "%ROOT%/FAX", "OPS", "", 15},
        {"DISKSPACE", "LOW DISK SPACE ON THE DATA DRIVE", 50, "", "2000", "D", "ADMIN", "06:00", 0},
    };
    for (const auto& r : records) {
        alerts.AppendRec();
        alerts.InitLogicals();
        alerts.sStr("ALERTID", r.id);
        alerts.sStr("DESC", r.desc);
        alerts.sInt("ALERTTYPE", r.type);
        alerts.sStr("ALERTHRS", r.hours);
        alerts.sStr("EVENTVAL", r.eventVal);
        alerts.sStr("FOLDER", r.folderName);
        alerts.sStr("EMAIL1", r.email);
        alerts.sStr("SCHTIME1", r.time1);
        if (r.minutes > 0) alerts.sInt("SCHMINS", r.minutes);
        alerts.sBool("ALLSITES", true);
        alerts.PostRec();
    }
}

}  // namespace

// The writers run in this order, each on its own table object opened on sharedFolder.
void WriteConfigurationDemo(const std::string& sharedFolder) {
    WriteDefinitions(sharedFolder);
    WriteConfigurations(sharedFolder);
    WriteAlerts(sharedFolder);
}

}  // namespace kv
