#!/bin/bash
# A little sample data for a new database: an administrator and an ordinary user, their
# passwords stored with the string cipher as the management application stores them.
#   admin / admin123 (administrator)      zhangsan / 123456 (no access to the maintenance tool)
set -euo pipefail
dist=$1; optfile=$2
miscrypt="$dist/miscrypt"
if [ ! -x "$miscrypt" ]; then echo "sample-data: $miscrypt missing, no sample users" >&2; exit 0; fi
admin_pw=$("$miscrypt" user-password admin123)
user_pw=$("$miscrypt" user-password 123456)
mariadb --defaults-extra-file="$optfile" --default-character-set=utf8mb4 VesparinMIS <<SQL
INSERT INTO users (usercode, username, UserPass, isAdmin) VALUES
  ('admin', '系统管理员', '$admin_pw', 1),
  ('zhangsan', '张三', '$user_pw', 0);
SQL
