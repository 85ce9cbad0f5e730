// Stands in for an uninstaller that lingers after it has started its removal script: holds the
// file named by its first argument, as the uninstaller holds its release file, for the number
// of seconds its second argument gives, then ends.
#include "platform/Launcher.h"
#include "platform/SystemInfo.h"

#include <chrono>
#include <string>
#include <thread>

int main(int argc, char** argv) {
    const std::vector<std::string> args = mis::platform::commandLineArguments(argc, argv);
    if (args.size() < 2 || !mis::platform::holdUntilExit(args[0]))
        return 1;
    std::this_thread::sleep_for(std::chrono::seconds(std::stoi(args[1])));
    return 0;
}
