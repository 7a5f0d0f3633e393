#!/usr/bin/python3
"""FTP server for tests: pyftpdlib on 127.0.0.1, a free port, users from the command line.

Prints "PORT <n>" on its own line once it listens. Each --user gives a name, a password, a home folder and
pyftpdlib permission letters ("elradfmw" for full access, "elr" for read only, "elradmw" to refuse renames).
--break-uploads-after N cuts every upload's data connection once more than N bytes arrived (426 reply).
--refuse-rename-over refuses RNTO onto an existing file, as some Windows servers do.
--drop-upload-tail N loses the last N bytes of every upload yet reports it complete, as a server may after a reset.
--tls explicit (AUTH TLS on the FTP port) or implicit (TLS from the first byte) with --cert and --key; both
connections then must be protected.
Runs until killed.
"""
import argparse
import logging
import os
import sys

from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import DTPHandler, FTPHandler, TLS_DTPHandler, TLS_FTPHandler
from pyftpdlib.servers import FTPServer


class BreakingDTPMixin:
    limit = 0

    def handle_read(self):
        super().handle_read()
        if self.receive and not self._closed and self.tot_bytes_received > self.limit:
            self.transfer_finished = False
            self._resp = ("426 Connection closed; transfer aborted by the test server.", logging.warning)
            self.close()

    def handle_read_event(self):
        self.handle_read()


class NoReplaceRenameMixin:
    def ftp_RNTO(self, path):
        if self._rnfr and os.path.exists(path):
            self._rnfr = None
            self.respond("550 Cannot create a file when that file already exists.")
            return None
        return super().ftp_RNTO(path)


class TailDroppingMixin:
    drop = 0

    def on_file_received(self, file):
        os.truncate(file, max(0, os.path.getsize(file) - self.drop))


class ReadableTLS_DTPHandler(TLS_DTPHandler):
    # pyftpdlib stops reading a passive data connection before the client's TLS handshake has arrived.
    def readable(self):
        return self._ssl_accepting or super().readable()


class ImplicitTLSMixin:
    # TLS from the first byte: the greeting goes out once the handshake is done.
    def __init__(self, conn, server, ioloop=None):
        super().__init__(conn, server, ioloop)
        if self.connected:
            self.secure_connection(self.ssl_context)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--user", nargs=4, action="append", required=True,
                        metavar=("NAME", "PASSWORD", "HOME", "PERM"))
    parser.add_argument("--passive-ports", type=int, nargs="*", default=[])
    parser.add_argument("--break-uploads-after", type=int)
    parser.add_argument("--refuse-rename-over", action="store_true")
    parser.add_argument("--drop-upload-tail", type=int)
    parser.add_argument("--tls", choices=["explicit", "implicit"])
    parser.add_argument("--cert")
    parser.add_argument("--key")
    args = parser.parse_args()

    logging.basicConfig(stream=sys.stderr, level=logging.DEBUG, format="%(asctime)s %(message)s")
    authorizer = DummyAuthorizer()
    for name, password, home, perm in args.user:
        authorizer.add_user(name, password, home, perm=perm)

    bases = [FTPHandler]
    dtp_bases = [DTPHandler]
    if args.tls:
        bases = [TLS_FTPHandler]
        dtp_bases = [ReadableTLS_DTPHandler]
        if args.tls == "implicit":
            bases.insert(0, ImplicitTLSMixin)
    if args.refuse_rename_over:
        bases.insert(0, NoReplaceRenameMixin)
    if args.drop_upload_tail is not None:
        bases.insert(0, TailDroppingMixin)
        TailDroppingMixin.drop = args.drop_upload_tail
    if args.break_uploads_after is not None:
        dtp_bases.insert(0, BreakingDTPMixin)
        BreakingDTPMixin.limit = args.break_uploads_after
    handler = type("TestFTPHandler", tuple(bases), {})
    handler.dtp_handler = type("TestDTPHandler", tuple(dtp_bases), {})
    if args.tls:
        handler.certfile = args.cert
        handler.keyfile = args.key
        handler.tls_control_required = True
        handler.tls_data_required = True
    handler.authorizer = authorizer
    handler.auth_failed_timeout = 0
    handler.timeout = 30
    if args.passive_ports:
        handler.passive_ports = args.passive_ports

    server = FTPServer(("127.0.0.1", 0), handler)
    print("PORT %d" % server.address[1], flush=True)
    server.serve_forever(handle_exit=True)


if __name__ == "__main__":
    main()
