// Starts or stops the PostgreSQL server CTest shares between the tests of one run:
//   pg_test_server start|stop FOLDER
#include <cstdio>
#include <exception>
#include <string>

#include "PgTestServer.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: pg_test_server start|stop FOLDER\n");
        return 2;
    }
    if (!kv::test::PgTestServer::BinariesPresent()) {
        std::printf("PostgreSQL server binaries not found; the PostgreSQL tests skip\n");
        return 0;
    }
    const std::string command = argv[1];
    kv::test::PgTestServer server(argv[2]);
    try {
        if (command == "start") {
            try {
                server.Stop();  // one left running by an interrupted run
            } catch (const std::exception&) {
            }
            server.Start();
            server.Adopt();  // it outlives this program
        } else if (command == "stop") {
            server.Stop();
        } else {
            std::fprintf(stderr, "unknown command %s\n", command.c_str());
            return 2;
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return 0;
}
