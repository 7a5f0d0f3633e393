#!/usr/bin/env python3
"""Writes golden.cfg: the configuration file the manager's operations in GoldenFileTest.cpp must produce.

Written independently of the C++ code, from the file format: [Options] created with its defaults, two tasks
written by the properties dialog, the options dialog's keys and the main window's appearance.
"""
import base64
import os

KEY, MUL, ADD = 47073, 40503, 15471


def scramble(plain: bytes) -> bytes:
    k, out = KEY, bytearray()
    for p in plain:
        c = p ^ (k >> 8)
        out.append(c)
        k = ((c + k) * MUL + ADD) % 65536
    return bytes(out)


def b64(plain: str) -> bytes:
    return base64.b64encode(scramble(plain.encode()))


def raw(plain: str) -> bytes:
    r = scramble(plain.encode())
    bad = b"\r" in r or b"\n" in r or b"\0" in r or r[:1] in (b" ", b"\t") or r[-1:] in (b" ", b"\t")
    bad = bad or (len(r) >= 2 and r[:1] in (b'"', b"'") and r[-1:] == r[:1])
    return b"" if bad else r


lines = []


def put(key, value):
    if isinstance(value, bool):
        value = "1" if value else "0"
    if isinstance(value, int):
        value = str(value)
    if isinstance(value, str):
        value = value.encode()
    lines.append(key.encode() + b"=" + value)


lines.append(b"[Options]")
# Creation defaults, then the options dialog's values replacing them in place, then the appearance.
for key, value in [("ToolBar", False), ("StatusBar", True), ("Height", 480), ("Width", 640),
                   ("GBAKFldr", "/usr/bin"), ("Startup", 1), ("Mode", 1), ("InfoRefresh", False), ("Trace", False),
                   ("EmailMode", 1), ("SenderEmail", "backup@example.org"), ("SenderName", "Backup"),
                   ("ProxyHost", "proxy.example.org"), ("ProxyPort", 3128), ("ProxyUser", b64("proxy")),
                   ("ProxyPass", b64("secret")), ("ProxyType", 4), ("FirstDayMonthlyBackup", True),
                   ("SmartSet12MonthBackup", False), ("Left", 200), ("Top", 100)]:
    put(key, value)

lines.append(b"[Task1]")
for key, value in [
        ("Database", "server:/data/sales.fdb"), ("UserName", raw("SYSDBA")), ("UserName64", b64("SYSDBA")),
        ("Password", raw("masterkey")), ("Password64", b64("masterkey")), ("File", True), ("Device", False),
        ("LocalFldr", "/backup"), ("MirrorFldr", "/mirror"), ("Zipped", True), ("ZIPpass64", b64("zip secret")),
        ("FTPMirror1", True), ("Plain", True), ("Preserved", 12), ("Smart", False),
        ("Monday", True), ("Tuesday", False), ("Wednesday", True), ("Thursday", False), ("Friday", True),
        ("Saturday", False), ("Sunday", True), ("UnlimitedPlainSet", True), ("FTPhost", "ftp.example.org"),
        ("FTPport", 2121), ("FTPuser64", b64("ftpuser")), ("FTPpass64", b64("ftppass")), ("FTPfolder", "/in"),
        ("FTPpassive", True), ("DeviceName", ""), ("UseServiceManager", True), ("Compressed", True),
        ("Garbage", True), ("Checksum", True), ("Limbo", True), ("Metadata", True), ("Transportable", True),
        ("Priority", 2), ("LogFile", True), ("EMailError", True), ("Summary", False),
        ("LogFileName", "/var/log/sales.log"), ("EMail", True), ("ZipLogFile", True),
        ("Address", "dba@example.org"), ("SMTP", "mail.example.org"), ("SMTPport", 587),
        ("SMTPuser", raw("mailer")), ("SMTPuser64", b64("mailer")), ("SMTPpass", raw("mailpass")),
        ("SMTPpass64", b64("mailpass")), ("EmailSubject", "Sales backup"), ("MailSecurity", 2), ("Time", 22),
        ("Minute", 5), ("BeforeExecute", "/usr/local/bin/before"), ("AfterExecute", "/usr/local/bin/after"),
        ("SkipData", "LOG_.*"), ("UseISC_USER", True), ("UseISC_PASSWORD", True), ("Enabled", True)]:
    put(key, value)

lines.append(b"[Task2]")
for key, value in [
        ("Database", "/data/stock.fdb"), ("UserName", raw("backup")), ("UserName64", b64("backup")),
        ("Password", raw("tape82")), ("Password64", b64("tape82")), ("File", False), ("Device", True),
        ("LocalFldr", ""), ("MirrorFldr", ""), ("Zipped", False), ("FTPMirror1", False), ("Plain", False),
        ("Preserved", 0), ("Smart", False), ("Monday", False), ("Tuesday", False), ("Wednesday", False),
        ("Thursday", False), ("Friday", False), ("Saturday", False), ("Sunday", False),
        ("UnlimitedPlainSet", False), ("FTPhost", ""), ("FTPport", 21), ("FTPuser64", ""), ("FTPpass64", ""),
        ("FTPfolder", ""), ("FTPpassive", False), ("DeviceName", "/dev/nst0"), ("UseServiceManager", False),
        ("Compressed", False), ("Garbage", False), ("Checksum", False), ("Limbo", False), ("Metadata", False),
        ("Transportable", False), ("Priority", 1), ("LogFile", False), ("EMailError", False), ("Summary", False),
        ("LogFileName", ""), ("EMail", False), ("ZipLogFile", False), ("Address", ""), ("SMTP", ""),
        ("SMTPport", 25), ("SMTPuser", ""), ("SMTPpass", ""), ("EmailSubject", ""), ("MailSecurity", 0),
        ("Time", 3), ("Minute", 30), ("BeforeExecute", ""), ("AfterExecute", ""), ("SkipData", ""),
        ("UseISC_USER", False), ("UseISC_PASSWORD", False), ("Enabled", True)]:
    put(key, value)

with open(os.path.join(os.path.dirname(os.path.abspath(__file__)), "golden.cfg"), "wb") as f:
    f.write(b"".join(line + b"\n" for line in lines))
