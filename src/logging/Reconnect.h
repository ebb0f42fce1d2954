#pragma once
// Re-making the database connection after it was lost, and reloading the voice client; both
// are run by the application's exception handler of the client programs.
#include <functional>
#include <string>

namespace kv {

class TDM;

// Algorithm D: the tables behind the connection are closed, the connection is made again until
// it succeeds (the status window counts the attempts; its Cancel asks whether to go on, and No
// ends the program with EHalt), then the tables are reattached.
void ReconnectDatabase(TDM* dm);

// The voice client's automation interface is outside this system: the client programs install
// what creates it and calls its two operations with the five texts of the process.
using VoiceClientStarter = std::function<void()>;
void SetVoiceClientStarter(VoiceClientStarter starter);

// Ends the voice client's processes and starts it again; raises EVeltError when kvvclient is
// not in the program folder.
void ReloadVoiceClient();

}  // namespace kv
