#pragma once
#include <string>
#include <vector>

namespace mis::sms {

// Settings of the service beyond its schedule, from the environment (an installation needs none):
//   MIS_SMS_SPOOL      the spool file of received messages (default "RecvSMS.spool" in the
//                      installation folder)
//   MIS_SMS_JOURNAL    the journal of outgoing messages (default "SendSMS.journal" in the
//                      installation folder)
//   MIS_SMS_MAX_PARTS  most parts one outgoing message is sent in through the modem (1 .. 255,
//                      default 5); 1 sends the first 70 characters as one message
//   MIS_SMS_DB_HOST    the database servers, in order of preference: "host[:port]" separated
//                      by commas, for a service on another machine than the database's or
//                      for the nodes of a cluster (default "localhost", the server of this
//                      machine); the service uses the first that answers and is ready
//   MIS_SMS_DB_WAIT    longest wait in seconds for one statement's answer (1 .. 600, default
//                      10: above the time a cluster takes to give up on a failed node)
//   MIS_SMS_PORTS      the modems of this service, for a machine that holds only part of a pool:
//                      a comma-separated list of SMSConfig.CommPort names, matched without
//                      regard to case (default: every modem row whose port this service can
//                      open)
struct ServiceOptions {
    std::string spoolPath;
    std::string journalPath;
    int maxParts = 5;
    std::string databaseHost = "localhost"; // the list, as written
    unsigned databaseWaitSeconds = 10;
    std::vector<std::string> ports; // GBK, as CommPort holds them; empty: every modem row
    // Names this service in the status table and, with a number drawn for each run, in the
    // leases of the rows it sends (default: the host name and a short hash of the journal's
    // path, the same in every run).
    std::string leaseHolder;
    // How many due rows a send pass fetches at a time (in the order of their ids).
    int batchRows = 500;

    static ServiceOptions fromEnvironment();
};

} // namespace mis::sms
