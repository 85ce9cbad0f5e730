# Sourced by the scripts that talk to the database with the command-line clients.
# write_client_options FILE PORT: an owner-only option file for user root on 127.0.0.1:PORT with
# the password of the setting MIS_DB_PASSWORD (default: the delivered one), quoted, since the
# password holds "#", which starts a comment in an option file. The password never stands on a
# command line.
source "$(dirname "${BASH_SOURCE[0]}")/defaults.sh"

write_client_options() {
  local file=$1 port=$2
  local password=${MIS_DB_PASSWORD:-$MIS_DEFAULT_DB_PASSWORD}
  local escaped=${password//\\/\\\\}
  escaped=${escaped//\"/\\\"}
  (umask 077; printf '[client]\nuser=root\npassword="%s"\nhost=127.0.0.1\nport=%s\nprotocol=tcp\n' \
    "$escaped" "$port" > "$file")
}
