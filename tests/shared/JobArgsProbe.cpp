// Stands in for a backup client in job-file tests: writes each of its arguments between angle
// brackets, one per line, to its standard output, as UTF-8 whatever the process's code page.
#include "platform/SystemInfo.h"

#include <cstdio>

int main(int argc, char** argv) {
    for (const std::string& argument : mis::platform::commandLineArguments(argc, argv))
        std::printf("<%s>\n", argument.c_str());
    return 0;
}
