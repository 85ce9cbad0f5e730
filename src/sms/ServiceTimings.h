#pragma once

namespace mis::sms {

// The service's schedule, in milliseconds. The defaults are the shipped ones; tests and
// benchmarks shorten them through the environment (never needed in an installation):
//   MIS_SMS_TIMER_SCALE     factor for every timer interval and the pause between rows (0.01 ..)
//   MIS_SMS_CONFIG_MS       first configuration load (and its retries)  } each overrides
//   MIS_SMS_FIRST_PASS_MS   first send pass after the start             } the scaled value
//   MIS_SMS_ROW_PAUSE_MS    pause between two rows of a send pass       }
//   MIS_SMS_HTTP_CONNECT_MS time allowed to connect to the HTTP gateway
//   MIS_SMS_HTTP_TIMEOUT_MS time allowed for one whole HTTP exchange
//   MIS_SMS_MODEM_SCALE     factor for the fixed pauses of the modem dialogue (0 .. 1); the
//                           waits for the modem's answers keep their limits
//   MIS_SMS_MODEM_WAIT_SCALE factor for the limits of the waits for the modem's answers (over 0
//                           .. 1): for a simulated modem, which answers at once or not at all
//   MIS_SMS_LINK_RETRY_MS   pause between two attempts to get a lost modem back
//   MIS_SMS_MODEM_IDLE_MS   quiet time after which an idle modem is asked whether it still answers
//   MIS_SMS_STATUS_MS       how often the status table is written and an idle modem is asked for
//                           its signal, registration and operator
// The modem link's two (MIS_SMS_LINK_RETRY_MS, MIS_SMS_MODEM_IDLE_MS) and the status interval do
// not follow the scale.
struct ServiceTimings {
    int configLoadMs = 20000;  // Timer1: first configuration load, and each retry after a failure
    int firstPassMs = 30000;   // Timer_Send: first pass after ServiceStart
    int passMs = 100;          // Timer_Send: from the end of one pass to the next
    int dealMs = 1000;         // DealdataTimer: decoding of framed items
    int rowPauseMs = 200;      // plain pause after each row of a pass
    int httpConnectMs = 10000; // a gateway that does not accept the connection
    int httpTotalMs = 30000;   // a gateway that accepts but stays silent
    double modemScale = 1.0;   // fixed pauses of the modem dialogue (sleeps, plain waits)
    double modemWaitScale = 1.0; // limits of the waits for the modem's answers
    int linkRetryMs = 10000;   // a lost modem: reopen and initialise it this often
    int modemIdleMs = 300000;  // a modem that said nothing for this long is asked "AT"
    int statusMs = 60000;      // the status table, and the signal of an idle modem

    static ServiceTimings fromEnvironment();
};

} // namespace mis::sms
