#include "dbkeeper/JobCommand.h"
#include "dbkeeper/ProgramState.h"
#include "dbkeeper/StartUp.h"
#include "gui/WindowEntry.h"
#include "platform/Console.h"
#include "platform/SystemInfo.h"
#include "shared/EntryPoint.h"

#include <iostream>

int main(int argc, char* argv[]) {
    return mis::runEntryPoint("dbkeeper", [&] {
        // A window program: with arguments it reports on the console it was started from.
        if (argc > 1)
            mis::platform::useParentConsole();
        using namespace mis::dbkeeper;
        const std::vector<std::string> arguments = mis::platform::commandLineArguments(argc, argv);
        if (JobCommand::wanted(arguments))
            return JobCommand::run(arguments, std::cin, std::cerr);
        return mis::gui::runWindowProgram(argc, argv, "dbkeeper", applicationTitle(),
                                          [] { return StartUp::run(); });
    });
}
