#!/usr/bin/python3
"""Prints a spooled mail in a plain form the tests compare against:

  From: <decoded header>
  To: <header>
  Subject: <decoded header>
  Headers: <names of all headers, comma separated>
  Attachment: <file name> <size> <sha256>
  Body:
  <the text part, decoded, exactly>
"""
import email
import email.header
import email.policy
import hashlib
import sys

with open(sys.argv[1], "rb") as f:
    msg = email.message_from_binary_file(f, policy=email.policy.default)

out = sys.stdout
out.write("From: %s\n" % msg["From"])
out.write("To: %s\n" % msg["To"])
out.write("Subject: %s\n" % msg["Subject"])
out.write("Headers: %s\n" % ",".join(msg.keys()))
body = ""
for part in msg.walk():
    if part.is_multipart():
        continue
    name = part.get_filename()
    if name:
        data = part.get_payload(decode=True) or b""
        out.write("Attachment: %s %d %s\n" % (name, len(data), hashlib.sha256(data).hexdigest()))
    elif part.get_content_type() == "text/plain":
        body = part.get_content()
out.write("Body:\n")
out.write(body)
