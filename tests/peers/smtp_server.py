#!/usr/bin/python3
"""SMTP server for tests (aiosmtpd) on 127.0.0.1 with a free port.

Prints "PORT <n>" on stdout once it listens. Every received message is saved in its own folder
<outdir>/msg-<n>: raw.eml (the data as received), summary.txt (envelope, headers as received and as a mail
reader shows them, parts), part-<i>.bin (the decoded payload of each leaf part) and, for text parts,
text-<i>.txt (the text read in the part's declared character set, stored as UTF-8). Authentication attempts are appended to
<outdir>/auth.log as "<mechanism> <login> tls=<0|1> ok=<0|1>".
"""
import argparse
import asyncio
import email
import email.policy
import os
import ssl
import sys

from aiosmtpd.smtp import SMTP, AuthResult


def is_tls(server):
    transport = server.transport
    return server.session.ssl is not None or (
        transport is not None and transport.get_extra_info("ssl_object") is not None)


class Handler:
    def __init__(self, outdir):
        self.outdir = outdir
        self.count = 0

    async def handle_DATA(self, server, session, envelope):
        self.count += 1
        final = os.path.join(self.outdir, "msg-%d" % self.count)
        work = final + ".tmp"
        os.makedirs(work)
        raw = envelope.original_content or envelope.content
        with open(os.path.join(work, "raw.eml"), "wb") as f:
            f.write(raw)
        lines = ["mail_from\t%s" % envelope.mail_from]
        lines += ["rcpt\t%s" % r for r in envelope.rcpt_tos]
        lines.append("tls\t%d" % (1 if is_tls(server) else 0))
        login = session.auth_data.login.decode(errors="replace") if session.authenticated else "-"
        lines.append("auth\t%s" % login)
        message = email.message_from_bytes(raw)
        lines += ["header\t%s\t%s" % (k, v) for k, v in message.items()]
        # RFC 2047 words decoded and folded lines joined, as a mail reader shows the headers.
        shown = email.message_from_bytes(raw, policy=email.policy.default)
        lines += ["decoded\t%s\t%s" % (k, str(v)) for k, v in shown.items()]
        index = 0
        for part in message.walk():
            if part.is_multipart():
                continue
            name = "part-%d.bin" % index
            with open(os.path.join(work, name), "wb") as f:
                f.write(part.get_payload(decode=True) or b"")
            lines.append("part\t%d\t%s\t%s\t%s\t%s" % (index, part.get("Content-Type", "-"),
                                                       part.get_filename() or "-",
                                                       part.get("Content-Transfer-Encoding", "-"), name))
            if part.get_content_maintype() == "text":
                charset = part.get_content_charset() or "us-ascii"
                text_name = "text-%d.txt" % index
                with open(os.path.join(work, text_name), "w", encoding="utf-8") as f:
                    f.write((part.get_payload(decode=True) or b"").decode(charset, errors="replace"))
                lines.append("text\t%d\t%s" % (index, text_name))
            index += 1
        with open(os.path.join(work, "summary.txt"), "w", encoding="utf-8", errors="backslashreplace") as f:
            f.write("\n".join(lines) + "\n")
        os.rename(work, final)
        print("received message %d from %s" % (self.count, envelope.mail_from), file=sys.stderr, flush=True)
        return "250 OK"


class Authenticator:
    def __init__(self, outdir, user, password):
        self.outdir, self.user, self.password = outdir, user, password

    def __call__(self, server, session, envelope, mechanism, auth_data):
        login = auth_data.login.decode(errors="replace")
        ok = self.user is not None and login == self.user and auth_data.password.decode(errors="replace") == self.password
        with open(os.path.join(self.outdir, "auth.log"), "a") as f:
            f.write("%s %s tls=%d ok=%d\n" % (mechanism, login, 1 if is_tls(server) else 0, 1 if ok else 0))
        return AuthResult(success=ok, handled=False, auth_data=auth_data if ok else None)


class SlowGreetingSMTP(SMTP):
    greeting_delay = 0.0

    async def _handle_client(self):
        await asyncio.sleep(self.greeting_delay)
        await super()._handle_client()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("outdir")
    parser.add_argument("--tls", choices=["none", "starttls", "implicit"], default="none")
    parser.add_argument("--cert")
    parser.add_argument("--key")
    parser.add_argument("--user", help="the one account that may log in")
    parser.add_argument("--password", default="")
    parser.add_argument("--exclude-mech", action="append", default=[], help="AUTH mechanism not offered")
    parser.add_argument("--no-auth", action="store_true", help="offer no AUTH at all (plain connections only)")
    parser.add_argument("--require-auth", action="store_true")
    parser.add_argument("--greeting-delay", type=float, default=0.0)
    args = parser.parse_args()

    context = None
    if args.tls != "none":
        context = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
        context.load_cert_chain(args.cert, args.key)
    handler = Handler(args.outdir)
    SlowGreetingSMTP.greeting_delay = args.greeting_delay
    # AUTH is offered on plain connections too, so that a client sending credentials in clear is caught;
    # --no-auth hides it there.
    options = dict(hostname="peer.test", auth_require_tls=args.no_auth, auth_required=args.require_auth,
                   auth_exclude_mechanism=args.exclude_mech,
                   tls_context=context if args.tls == "starttls" else None,
                   authenticator=Authenticator(args.outdir, args.user, args.password))

    loop = asyncio.new_event_loop()
    server = loop.run_until_complete(loop.create_server(
        lambda: SlowGreetingSMTP(handler, **options), host="127.0.0.1", port=0,
        ssl=context if args.tls == "implicit" else None))
    print("PORT %d" % server.sockets[0].getsockname()[1], flush=True)
    try:
        loop.run_forever()
    finally:
        server.close()


if __name__ == "__main__":
    main()
