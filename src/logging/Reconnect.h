#pragma once
// Re-making the database connection after it was lost, and reloading the voice client; both
// are run by the application's exception handler of the client programs.
#include <functional>
#include <string>

namespace kv {

class TDM;

// The tables behind the connection are closed, the connection is made again until it succeeds
// (the status window counts the attempts; its Cancel asks whether to go on, and No ends the
// program with EHalt), then the tables are reattached. A termination signal (TerminationRequested)
// ends the attempts with ETerminationRequested, the tables left closed. On the server engine every open table of
// the process is behind the connection, in every source mode.
void ReconnectDatabase(TDM* dm);
// A reconnect runs now (its waits let timers run: they leave the closed tables alone).
bool Reconnecting();
// Where the reconnect's log lines go besides LogMsg, whose table a program may not open (the
// controller: its own log). Empty: nowhere else.
void SetReconnectLog(std::function<void(const std::string&)> write);

// The voice client's automation interface is outside this system: the client programs install
// what creates it and calls its two operations with the five texts of the process.
using VoiceClientStarter = std::function<void()>;
void SetVoiceClientStarter(VoiceClientStarter starter);

// Ends the voice client's processes and starts it again; raises EVeltError when kvvclient is
// not in the program folder.
void ReloadVoiceClient();

}  // namespace kv
