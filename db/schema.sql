-- Tables of the management database that the suite uses. Texts are GBK on the server.
-- Loaded by scripts/db.sh into a new database (the embedded default and the test server).

CREATE TABLE IF NOT EXISTS users (
  id        INT NOT NULL AUTO_INCREMENT PRIMARY KEY,
  usercode  VARCHAR(50)  NOT NULL,
  username  VARCHAR(50)  NULL,
  UserPass  VARCHAR(255) NULL,
  isAdmin   INT          NULL DEFAULT 0,
  KEY ix_users_usercode (usercode)
) DEFAULT CHARSET=gbk;

-- dingshi defaults to the time of insertion, so rows queued without it are due at once.
-- The index serves the due-rows query "sendtime is null and dingshi<=now": without it every
-- pass reads the whole table, which grows by every message ever sent.
CREATE TABLE IF NOT EXISTS sendsms (
  id          INT NOT NULL AUTO_INCREMENT PRIMARY KEY,
  DESTMOBILE  VARCHAR(30)   NULL,
  MSG         TEXT          NULL,
  dingshi     DATETIME      NOT NULL DEFAULT CURRENT_TIMESTAMP,
  sendtime    DATETIME      NULL DEFAULT NULL,
  sendresult  VARCHAR(100)  NULL,
  resulttime  DATETIME      NULL DEFAULT NULL,
  Operator    VARCHAR(50)   NULL,
  SubmitTime  DATETIME      NULL,
  KEY ix_sendsms_due (sendtime, dingshi),
  KEY ix_sendsms_receipt (destmobile, resulttime)
) DEFAULT CHARSET=gbk;

CREATE TABLE IF NOT EXISTS RECVSMS (
  id          INT NOT NULL AUTO_INCREMENT PRIMARY KEY,
  sendsmsid   INT           NULL DEFAULT 0,
  clientname  VARCHAR(100)  NULL,
  linkerid    INT           NULL DEFAULT 0,
  FROMMOBILE  VARCHAR(30)   NULL,
  MSG         TEXT          NULL,
  SendTime    DATETIME      NULL,
  RecvTime    DATETIME      NULL,
  ReplyMSG    VARCHAR(5000) NULL
) DEFAULT CHARSET=gbk;

CREATE TABLE IF NOT EXISTS SMSConfig (
  id         INT NOT NULL AUTO_INCREMENT PRIMARY KEY,
  SMSType    VARCHAR(20)  NULL,
  SMSCenter  VARCHAR(20)  NULL,
  CommPort   VARCHAR(200) NULL,
  url        VARCHAR(500) NULL,
  loginname  VARCHAR(100) NULL,
  password   VARCHAR(100) NULL
) DEFAULT CHARSET=gbk;

CREATE TABLE IF NOT EXISTS smscmdmobile (
  id        INT NOT NULL AUTO_INCREMENT PRIMARY KEY,
  mobile    VARCHAR(30) NULL,
  password  VARCHAR(50) NULL
) DEFAULT CHARSET=gbk;

CREATE TABLE IF NOT EXISTS smscmd (
  id     INT NOT NULL AUTO_INCREMENT PRIMARY KEY,
  cmd    VARCHAR(50)   NULL,
  `sql`  TEXT          NULL,
  okres  VARCHAR(1000) NULL
) DEFAULT CHARSET=gbk;

CREATE TABLE IF NOT EXISTS warning (
  id            INT NOT NULL AUTO_INCREMENT PRIMARY KEY,
  WarningType   VARCHAR(50) NULL,
  WarningLevel  VARCHAR(20) NULL,
  WarningMSG    TEXT        NULL,
  WarningTime   DATETIME    NULL
) DEFAULT CHARSET=gbk;

-- The SMS service's own: the spool id of every received message it stored, so that a message
-- replayed from its spool after a crash is not stored twice. Rows older than 30 days are removed
-- by the service. (It creates the table itself when an installation's database lacks it.)
CREATE TABLE IF NOT EXISTS recvsmskey (
  spoolid     CHAR(16)  NOT NULL PRIMARY KEY,
  storedtime  DATETIME  NOT NULL
) DEFAULT CHARSET=gbk;

-- The SMS service's own: the key of every warning row it wrote, so that a write given up on
-- (the server committed it all the same) and made again leaves one row. Rows older than 30 days
-- are removed by the service, which creates the table itself when it is missing.
CREATE TABLE IF NOT EXISTS smswarningkey (
  keyid       CHAR(32)  NOT NULL PRIMARY KEY,
  storedtime  DATETIME  NOT NULL
) DEFAULT CHARSET=gbk;
