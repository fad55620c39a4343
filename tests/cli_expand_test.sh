#!/bin/sh
# kestrix-cli expand --script prints what a run sends, byte for byte: a real
# run posts to local HTTP and SMTP servers, and what they received is
# compared with expand's output (the encoded POST body, a GET's whole URL,
# the mail body with the descriptions wrapped and the footer).
set -u
CLI=${KESTRIX_CLI:?KESTRIX_CLI names the program}
T=$(mktemp -d)
export XDG_CONFIG_HOME="$T/config"
unset KESTRIX_WORKSPACE
. "$(dirname "$0")/shell_check.sh"
SERVERS=$(dirname "$0")/servers
PY=/usr/bin/python3

"$PY" "$SERVERS/http_server.py" --port-file "$T/port" --log "$T/http.log" &
http=$!
mkdir -p "$T/spool"
"$PY" "$SERVERS/smtp_server.py" --port-file "$T/smtpport" --spool "$T/spool" &
smtp=$!
trap 'kill $http $smtp 2>/dev/null; rm -rf "$T"' EXIT
for _ in $(seq 100); do [ -s "$T/port" ] && [ -s "$T/smtpport" ] && break; sleep 0.1; done
port=$(cat "$T/port")

W="$T/ws"
mkdir -p "$W/sites" "$W/companies" "$W/data"
printf 'Acme & Sons\r\n' > "$W/companies/companies.dat"
printf '[COMPANY]\r\nCONAME=Acme & Sons\r\nCONTACT=Ann\r\n' > "$W/companies/Acme & Sons.dat"
printf 'Editor\r\n' > "$W/data/Applications.dat"
printf 'MZ-editor' > "$T/editor.exe"
printf '[COMPANY]\r\nCONAME=Acme & Sons\r\n[APPINFO]\r\nVERSION=2.1 beta\r\nPLATFORM=Windows 95\r\nSTATUS=Shareware\r\n8CHAR=editor\r\nDSTATUS=Author\r\nPATH=%s\r\n' \
    "$T/editor.exe" > "$W/data/Editor.dat"
# One long line (in Windows-1252, as the workspace keeps it) that a run
# wraps, with what a form must encode: blanks, "&", "=", "%" and an accent.
printf 'A caf\351 editor for the rest of us: 100%% plain text, tabs & spaces, a=b, and undo that goes back as far as the day you started.\r\n' \
    > "$W/data/Editor.lds"
printf '[SETTINGS]\r\nSMTP=127.0.0.1:%s\r\nEMAIL=me@acme.example\r\nNAME=Me\r\n' "$(cat "$T/smtpport")" \
    > "$W/settings.dat"
printf 'Get Site\r\nMail Site\r\nPost Site\r\n' > "$W/sites/Sites.dat"
printf '[SETTINGS]\r\nUSE_HTTP_POST=1\r\nHTTP_NEW_SCRIPT_URL=http://127.0.0.1:%s/post\r\n' "$port" \
    > "$W/sites/Post Site.ini"
printf 'name=%%APPNAME%%&ver=%%APPVERSION%%&co=%%COMPNAME%%&desc=%%APPLONGDESC%%\r\n' \
    > "$W/sites/Post Site HTTP_NEW.scp"
printf '[SETTINGS]\r\nUSE_HTTP_POST=1\r\nHTTP_POST_TYPE=2\r\nHTTP_NEW_SCRIPT_URL=http://127.0.0.1:%s/get?\r\n' \
    "$port" > "$W/sites/Get Site.ini"
printf 'name=%%APPNAME%%&ver=%%APPVERSION%%&co=%%COMPNAME%%\r\n' > "$W/sites/Get Site HTTP_NEW.scp"
printf '[SETTINGS]\r\nUSE_EMAIL=1\r\nEMAIL_TONAME=submit@site.example\r\nEMAIL_SUBJECT=New: %%APPNAME%%\r\n' \
    > "$W/sites/Mail Site.ini"
printf 'Program: %%APPNAME%% %%APPVERSION%%\r\nCompany: %%COMPNAME%%\r\n\r\n%%APPLONGDESC%%\r\n' \
    > "$W/sites/Mail Site EMAIL_NEW.scp"
for s in 'Get Site' 'Mail Site' 'Post Site'; do printf '%s\261New\261N/A\261N/A\261Unknown\261Y\r\n' "$s"; done \
    > "$W/data/Editor_SITES.dat"

# A first command fills in the workspace (help, images) as any would.
"$CLI" --workspace "$W" sites >/dev/null
before=$(cd "$W" && find . -type f ! -name kestrix.lock -exec md5sum {} + | sort)
for pair in "Post Site|http-new|post" "Get Site|http-new|get" "Mail Site|email-new|mail"; do
    site=${pair%%|*}; rest=${pair#*|}; kind=${rest%%|*}; file=${rest#*|}
    "$CLI" --workspace "$W" expand Editor "$site" --script "$kind" > "$T/expand-$file" 2>"$T/err"
    check "expand $site $kind exits 0" "0|" "$?|$(cat "$T/err")"
done
# Expanding writes nothing, and a site's script that is not there is an
# error, as the run's step would be.
after=$(cd "$W" && find . -type f ! -name kestrix.lock -exec md5sum {} + | sort)
check "expand changed no file" "$before" "$after"
"$CLI" --workspace "$W" expand Editor "Post Site" --script http-update >"$T/out" 2>"$T/err"
check "expand of a missing script exits 1" 1 $?
check "expand of a missing script says so" "No Engine Script For HTTP Post For: Post Site" "$(cat "$T/err")"
check "expand of a missing script prints nothing" "" "$(cat "$T/out")"

"$CLI" --workspace "$W" submit Editor > "$T/out" 2>"$T/err"
check "submit posts all three" "0|" "$?|$(cat "$T/err")"
grep -q '^Done: 3 posted, 0 failed' "$T/out"
check "submit says all three went" 0 $?

# What the servers received, as bytes.
"$PY" - "$T" "$port" <<'EOF'
import email, email.policy, glob, json, sys
t, port = sys.argv[1], sys.argv[2]
for line in open(t + "/http.log", encoding="utf-8"):
    e = json.loads(line)
    if e["method"] == "POST" and e["path"] == "/post":
        open(t + "/got-post", "wb").write(e["body"].encode("latin-1"))
    if e["method"] == "GET" and e["path"].startswith("/get"):
        open(t + "/got-get", "wb").write(("http://127.0.0.1:%s%s" % (port, e["path"])).encode("latin-1"))
for path in glob.glob(t + "/spool/*.eml"):
    msg = email.message_from_bytes(open(path, "rb").read(), policy=email.policy.default)
    part = msg.get_body(preferencelist=("plain",))
    text = part.get_payload(decode=True).decode(part.get_content_charset() or "us-ascii")
    open(t + "/got-mail", "wb").write(text.encode("utf-8"))
EOF
for file in post get mail; do
    cmp -s "$T/expand-$file" "$T/got-$file"
    check "expand printed exactly what the $file went out with" 0 $?
done
# And what that is: the values encoded, the description wrapped, the footer.
case $(cat "$T/expand-post") in
    "name=Editor&ver=2.1%20beta&co=Acme%20%26%20Sons&desc=A%20caf%E9%20editor%20"*"a%3Db%2C%20%0D%0Aand%20undo"*) got=encoded ;;
    *) got=$(cat "$T/expand-post") ;;
esac
check "the POST body is encoded, its description wrapped" encoded "$got"
check "the GET's URL carries the encoded query" \
    "http://127.0.0.1:$port/get?name=Editor&ver=2.1%20beta&co=Acme%20%26%20Sons%20" "$(cat "$T/expand-get")"
CR=$(printf '\r')
grep -qx "and undo that goes back as far as the day you started.$CR" "$T/expand-mail"
check "the mail's description is wrapped" 0 $?
grep -q '^This shareware submission was auto-submitted by Kestrix' "$T/expand-mail"
check "the mail ends with the footer" 0 $?
grep -q "caf$(printf '\303\251') editor" "$T/expand-mail"
check "the mail's accent as typed" 0 $?

exit "$fails"
