/*
 * Implements `kvctl init`, which builds a new installation from nothing. RunInitCommand parses the
 * words after "init" with ParseInit, which checks how the options combine and throws InitError
 * carrying the exit code. MakeInstallation then turns ROOT into an absolute path and refuses if
 * any marker of an earlier installation exists. It makes the layout folders through the global
 * installation record, creates the empty tables with the engine chosen for them, writes the
 * settings files and copies the programs. Every failure surfaces as an InitError or a
 * std::exception, and RunInitCommand turns it into the exit code.
 */
#include "InitCommand.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "data/Installation.h"
#include "data/SysTable.h"
#include "data/TableClasses.h"
#include "util/FileUtil.h"
#include "util/StrUtil.h"
#include "util/SysInfo.h"

namespace fs = std::filesystem;

namespace kv {

namespace {

// Printed on stdout for --help, and appended to the error when ROOT is missing so that the full
// syntax is shown right away.
constexpr const char* kInitUsage =
    "Usage: kvctl init ROOT [--server-type sqlite|postgres] [--connection CONNINFO]\n"
    "                       [--config FOLDER] [--programs FOLDER]\n"
    "Makes a new installation under the folder ROOT (made when missing): the folders of its layout,\n"
    "ads.ini, version.ini, system.ini, its programs and its empty tables. An installation already\n"
    "there is never overwritten: init refuses and changes nothing.\n"
    "  --server-type sqlite      the tables are SQLite files in ROOT/system/shared, for this machine\n"
    "                            alone (the default)\n"
    "  --server-type postgres    the tables are on a PostgreSQL server that several machines share\n"
    "                            (the marker ROOT/system/RemoteADS); needs --connection\n"
    "  --connection CONNINFO     the libpq connection string written to ads.ini (PostgresConnection),\n"
    "                            for example \"host=db1 dbname=kv user=kv\"; no password: that belongs\n"
    "                            in the libpq password file (~/.pgpass) of the user that runs the programs\n"
    "  --config FOLDER           ads.ini and version.ini go to FOLDER and no program is copied: the\n"
    "                            programs stay where they are installed (/usr/bin) and find\n"
    "                            /etc/kvctrl/ads.ini, or the file CORVELLO_ADS_INI names\n"
    "                            (default: ROOT/bin, with copies of the programs beside them)\n"
    "  --programs FOLDER         where the programs copied into ROOT/bin are taken from (default: the\n"
    "                            folder of this kvctl); kvctrl must be there, kvrun, kvctl, kvlogv and\n"
    "                            kvsample are copied when they are\n"
    "  --help                    this text\n"
    "Exit codes: 0 made, 1 refused or failed (nothing is overwritten), 2 bad input.\n"
    "See docs/install.md.\n";

// The programs of an installation's bin folder; the first one is required.
const char* const kPrograms[] = {"kvctrl", "kvrun", "kvctl", "kvlogv", "kvsample"};

// An empty string means the option was not given. An empty config selects ROOT/bin with program
// copies, and an empty programs selects the folder of this kvctl.
struct InitOptions {
    std::string root, serverType = "sqlite", connection, config, programs;
    bool help = false;
};

// The code is the process exit code: ParseInit throws only 2 (bad input) and MakeInstallation and
// its helpers throw only 1 (refused or failed).
struct InitError {
    int code;
    std::string message;
};

// argv starts after "init", so the loop begins at index 0. Options may come before or after ROOT,
// and each value option takes either "--name=value" or "--name value".
InitOptions ParseInit(int argc, char** argv) {
    InitOptions o;
    for (int i = 0; i < argc; ++i) {
        const std::string arg = argv[i];
        // Returns false when arg is not this option, so the chained calls below try each option in
        // turn. Both "--config=/etc/kv" and "--config /etc/kv" set config to "/etc/kv", and a
        // value option given as the last word throws. "--config=" sets an empty value, which
        // counts as not given.
        auto value = [&](const std::string& name, std::string& into) {
            if (arg.rfind(name + "=", 0) == 0) {
                into = arg.substr(name.size() + 1);
            } else if (arg == name && i + 1 < argc) {
                into = argv[++i];
            } else if (arg == name) {
                throw InitError{2, name + " needs a value"};
            } else {
                return false;
            }
            return true;
        };
        if (arg == "--help" || arg == "-h") {
            o.help = true;
        } else if (value("--server-type", o.serverType) || value("--connection", o.connection) || value("--config", o.config) ||
                   value("--programs", o.programs)) {
        } else if (arg.size() > 1 && arg[0] == '-') {
            throw InitError{2, "Unknown option " + arg + " (kvctl init --help lists them)"};
        } else if (o.root.empty()) {
            o.root = arg;
        } else {
            throw InitError{2, "init takes one ROOT folder, got " + o.root + " and " + arg};
        }
    }
    // With --help, ROOT and every cross-option check are skipped, so "kvctl init --help" alone
    // succeeds. Unknown options still failed inside the loop above.
    if (o.help) return o;
    if (o.root.empty()) throw InitError{2, std::string("init needs the ROOT folder\n") + kInitUsage};
    // Lower-cased first, so "--server-type PostgreSQL" fails here but "--server-type Postgres" is
    // accepted.
    o.serverType = LowerCase(o.serverType);
    if (o.serverType != "sqlite" && o.serverType != "postgres") {
        throw InitError{2, "--server-type is sqlite or postgres, got " + o.serverType};
    }
    // Trimmed, so a connection of only spaces counts as missing.
    if (o.serverType == "postgres" && Trim(o.connection).empty()) throw InitError{2, "--server-type postgres needs --connection"};
    if (o.serverType == "sqlite" && !o.connection.empty()) throw InitError{2, "--connection is for --server-type postgres"};
    // ads.ini is readable by every program and operator of the installation.
    if (LowerCase(o.connection).find("password") != std::string::npos) {
        // The test is a case-insensitive substring search over the whole connection text, so
        // "Password=x" and "PASSWORD=x" are both refused.
        throw InitError{2, "The connection must not hold a password: put it in the libpq password file (~/.pgpass)"};
    }
    // With --config no programs are copied at all, so a programs folder would have no use.
    if (!o.config.empty() && !o.programs.empty()) throw InitError{2, "--programs copies programs into ROOT/bin: not with --config"};
    return o;
}

// Makes the path absolute against the current directory and normalizes it lexically, without
// touching the disk, so symlinks are not resolved. With the working directory /srv, "inst/./a/"
// becomes "/srv/inst/a/" and then "/srv/inst/a". If fs::absolute fails, the given path is
// normalized as it stands. The size test keeps "/" itself.
std::string Absolute(const std::string& path) {
    std::error_code ec;
    const fs::path absolute = fs::absolute(path, ec);
    std::string normal = (ec ? fs::path(path) : absolute).lexically_normal().string();
    if (normal.size() > 1 && normal.back() == '/') normal.pop_back();  // "ROOT/" is ROOT
    return normal;
}

// What marks an installation that is there already.
std::string ExistingInstallation(const std::string& root, const std::string& config) {
    // The files are tried in this order and the first one found is returned for the message. The
    // error_code form means a file that cannot be checked, for example for lack of permission,
    // counts as absent.
    for (const std::string& file : {config + "/ads.ini", root + "/system/shared/system.ini", root + "/system/shared/JOBCTRL.ADT",
                                    root + "/system/RemoteADS"}) {
        std::error_code ec;
        if (fs::exists(file, ec)) return file;
    }
    return {};
}

// create_directories reports no error for a folder that already exists, so an existing folder
// passes and only the probe write proves it is usable.
void MakeFolder(const std::string& folder) {
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec) throw InitError{1, "Cannot make the folder " + folder + ": " + ec.message()};
    // Made, or there already: it must take files too (a read-only mount passes the first test).
    const std::string probe = AddBackslash(folder) + ".kvctl-init-probe";
    // The probe is created, closed and removed. A failure to remove it is ignored: ec is reused
    // and not checked again.
    std::ofstream out(probe);
    if (!out) throw InitError{1, "Cannot write in the folder " + folder};
    out.close();
    fs::remove(probe, ec);
}

// Opened in binary mode so the text reaches the file byte for byte. An existing file is truncated.
// Checking the stream after close catches a failed open, a failed write and a failed flush alike.
void WriteText(const std::string& file, const std::string& text) {
    std::ofstream out(file, std::ios::binary);
    out << text;
    out.close();
    if (!out) throw InitError{1, "Cannot write " + file};
}

// copy_file with default options fails when the target already exists, which ends init with exit
// 1.
void CopyProgram(const std::string& from, const std::string& to) {
    std::error_code ec;
    fs::copy_file(from, to, ec);
    if (ec) throw InitError{1, "Cannot copy " + from + " to " + to + ": " + ec.message()};
}

// Does the work in a fixed order: resolve paths, check for an earlier installation, check for
// kvctrl, make folders, make tables, write the settings files, copy programs, print a summary.
// Everything that can refuse without changing anything comes before the first folder is made.
int MakeInstallation(const InitOptions& o) {
    const std::string root = Absolute(o.root);
    // ownBin is true when no --config was given. The settings then go to ROOT/bin and the programs
    // are copied beside them.
    const bool ownBin = o.config.empty();
    const std::string config = ownBin ? root + "/bin" : Absolute(o.config);
    // The programs folder gets a trailing separator here, so a program name can be appended to it
    // directly below.
    const std::string programs = AddBackslash(o.programs.empty() ? ProgramFolder() : Absolute(o.programs));
    const std::string existing = ExistingInstallation(root, config);
    // The refusal happens before any folder or file is made, so a refused init leaves the disk as
    // it was.
    if (!existing.empty()) throw InitError{1, root + " holds an installation already (" + existing + "): nothing was changed"};
    // Only kvctrl, the first entry of kPrograms, is required. It is checked up front so that a
    // missing program folder fails before anything is made.
    if (ownBin && !FileFound(programs + kPrograms[0])) {
        throw InitError{1, "No kvctrl in " + programs + " to copy into " + config + " (--programs names the folder of the programs)"};
    }

    // The folders of the layout, all of them, so an operator sees the whole installation at once.
    TInstallation& g = Installation();
    // This comes before the loop below, so the folder fields of g it reads are taken after the
    // root is set.
    SetRootFolder(root);
    // The config folder is made first; without --config this is ROOT/bin.
    MakeFolder(config);
    for (const std::string* folder : {&g.publicFolder, &g.sharedFolder, &g.usersFolder, &g.sitesFolder, &g.emailFolder, &g.emailNsFolder,
                                      &g.voiceFolder, &g.errorsFolder, &g.miscFolder, &g.faxFilesFolder, &g.webFilesFolder}) {
        MakeFolder(*folder);
    }

    // The empty tables, made by the table classes the programs open them with; on a server this
    // proves the connection before any file says an installation is here.
    const bool server = o.serverType == "postgres";
    // '1' matches the "Source=1" written to system.ini below.
    g.sourceMode = '1';
    // 1 selects PostgreSQL and 0 selects SQLite files.
    g.serverType = server ? 1 : 0;
    ChooseTableEngine(g.serverType, o.connection);
    {
        JobCtrl_Table services;
        services.Open(g.serverType, g.sharedFolder);
        Sys_Table system;
        system.Open(g.serverType, g.sharedFolder);
    }
    ChooseTableEngine(0, "");

    // RootPath is the absolute root, so the programs find the installation wherever they are
    // started from.
    std::string ads = "[corvello]\n; The installation's root folder: its tables, logs and settings (docs/install.md).\nRootPath=" + root + "\n";
    // Only a PostgreSQL installation gets a PostgresConnection line, and ParseInit has made sure
    // this text holds no "password".
    if (server) ads += "; The PostgreSQL server of the tables (libpq); its password is in ~/.pgpass.\nPostgresConnection=" + o.connection + "\n";
    WriteText(config + "/ads.ini", ads);
    // The version written here is the same one `kvctl --version` prints.
    WriteText(config + "/version.ini", "[corvello]\nVersion=6.00\n");
    // Source 1: the configuration tables are files of the shared folder, opened by path.
    WriteText(g.sharedFolder + "system.ini", "[system]\nSource=1\n");
    // An empty file: for a server installation its existence is the marker, and
    // ExistingInstallation checks for it.
    if (server) WriteText(g.systemFolder + "RemoteADS", "");
    // Collects the names actually copied, joined by ", ", for the summary line.
    std::string copied;
    if (ownBin) {
        for (const char* program : kPrograms) {
            // Optional programs that are not in the programs folder are skipped without a message;
            // only kvctrl was checked before.
            if (!FileFound(programs + program)) continue;
            CopyProgram(programs + program, config + "/" + program);
            copied += (copied.empty() ? "" : ", ") + std::string(program);
        }
    }

    std::printf("Made the installation %s\n", root.c_str());
    std::printf("  settings   %s/ads.ini, %s/version.ini\n", config.c_str(), config.c_str());
    if (ownBin) std::printf("  programs   %s: %s\n", config.c_str(), copied.c_str());
    std::printf("  tables     %s (%s)\n", server ? o.connection.c_str() : g.sharedFolder.c_str(),
                server ? "PostgreSQL" : "SQLite files, system.ini beside them");
    std::printf("  logs       %s\n", g.logsFolder.c_str());
    std::printf("  server     %s (this machine's name: COMPUTERNAME, else the host name)\n", UpperCase(ComputerName()).c_str());
    // The hints name the programs by their folder only when they were copied there. With --config
    // the bare names are printed.
    const std::string bin = ownBin ? config + "/" : "";
    std::printf("Add a service:   %skvctl add CODE program=kvrun mode=automatic \"params=-- COMMAND ARGUMENTS\"\n", bin.c_str());
    std::printf("Run it:          %skvctrl /headless   (with a display: %skvctrl)\n", bin.c_str(), bin.c_str());
    return 0;
}

}  // namespace

// InitError keeps its own code (1 or 2). Any other std::exception, such as one from the table
// layer or the file system, ends with 1. The message goes to stderr with a "kvctl:" prefix in both
// cases.
int RunInitCommand(int argc, char** argv) {
    try {
        const InitOptions options = ParseInit(argc, argv);
        if (options.help) {
            std::fputs(kInitUsage, stdout);
            return 0;
        }
        return MakeInstallation(options);
    } catch (const InitError& error) {
        std::fprintf(stderr, "kvctl: %s\n", error.message.c_str());
        return error.code;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "kvctl: %s\n", error.what());
        return 1;
    }
}

}  // namespace kv
