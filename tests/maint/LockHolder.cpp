// A second program for the window tests: opens the sample table in the folder given, locks the
// record with the code given, says "locked" and holds the lock until its input ends.
#include <iostream>
#include <string>

#include "SampleTable.h"

int main(int argc, char** argv) {
    if (argc != 3) return 2;
    kv::test::Sample_Table table;
    table.Open(argv[1]);
    if (!table.FindPriKey({argv[2]})) return 3;
    table.RLock(false);
    std::cout << "locked" << std::endl;
    std::string line;
    while (std::getline(std::cin, line)) {
    }
    return 0;
}
