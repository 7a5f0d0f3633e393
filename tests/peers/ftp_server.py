#!/usr/bin/python3
"""FTP server for tests: pyftpdlib on 127.0.0.1, a free port, users from the command line.

Prints "PORT <n>" on its own line once it listens. Each --user gives a name, a password, a home folder and
pyftpdlib permission letters ("elradfmw" for full access, "elr" for read only, "elradmw" to refuse renames).
--break-uploads-after N cuts every upload's data connection once more than N bytes arrived (426 reply).
--refuse-rename-over refuses RNTO onto an existing file, as some Windows servers do.
Runs until killed.
"""
import argparse
import logging
import os
import sys

from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import DTPHandler, FTPHandler
from pyftpdlib.servers import FTPServer


class BreakingDTPHandler(DTPHandler):
    limit = 0

    def handle_read(self):
        DTPHandler.handle_read(self)
        if self.receive and not self._closed and self.tot_bytes_received > self.limit:
            self.transfer_finished = False
            self._resp = ("426 Connection closed; transfer aborted by the test server.", logging.warning)
            self.close()

    handle_read_event = handle_read


class NoReplaceRenameHandler(FTPHandler):
    def ftp_RNTO(self, path):
        if self._rnfr and os.path.exists(path):
            self._rnfr = None
            self.respond("550 Cannot create a file when that file already exists.")
            return None
        return FTPHandler.ftp_RNTO(self, path)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--user", nargs=4, action="append", required=True,
                        metavar=("NAME", "PASSWORD", "HOME", "PERM"))
    parser.add_argument("--passive-ports", type=int, nargs="*", default=[])
    parser.add_argument("--break-uploads-after", type=int)
    parser.add_argument("--refuse-rename-over", action="store_true")
    args = parser.parse_args()

    logging.basicConfig(stream=sys.stderr, level=logging.DEBUG, format="%(asctime)s %(message)s")
    authorizer = DummyAuthorizer()
    for name, password, home, perm in args.user:
        authorizer.add_user(name, password, home, perm=perm)

    handler = NoReplaceRenameHandler if args.refuse_rename_over else FTPHandler
    handler.authorizer = authorizer
    handler.auth_failed_timeout = 0
    handler.timeout = 30
    if args.break_uploads_after is not None:
        BreakingDTPHandler.limit = args.break_uploads_after
        handler.dtp_handler = BreakingDTPHandler
    if args.passive_ports:
        handler.passive_ports = args.passive_ports

    server = FTPServer(("127.0.0.1", 0), handler)
    print("PORT %d" % server.address[1], flush=True)
    server.serve_forever(handle_exit=True)


if __name__ == "__main__":
    main()
