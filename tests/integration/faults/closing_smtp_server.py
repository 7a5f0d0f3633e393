#!/usr/bin/python3
"""The SMTP server of tests/peers/smtp_server.py (same arguments), except that it closes every connection right
after answering EHLO, as a server that drops clients after the greeting does."""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "peers"))
import smtp_server  # noqa: E402


class ClosingSMTP(smtp_server.SlowGreetingSMTP):
    async def smtp_EHLO(self, hostname):
        await super().smtp_EHLO(hostname)
        print("closing the connection after EHLO", file=sys.stderr, flush=True)
        self.transport.close()


smtp_server.SlowGreetingSMTP = ClosingSMTP
smtp_server.main()
