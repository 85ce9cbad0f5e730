#pragma once

namespace mis::platform {

// The suite's two services by the names the system's service manager knows them under, once
// their programs have registered them: the SMS service registers itself, the database server's
// launcher registers the other when given "/install Torvanix". These are the names to start,
// stop, query and remove them by.
const char* smsServiceName();
const char* databaseServiceName();

} // namespace mis::platform
