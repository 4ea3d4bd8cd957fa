#!/usr/bin/env python3
"""FTP server for the upload tests: serves one folder to one user on
127.0.0.1, on a port the system picks, which it prints as its first line.
With --cert it offers explicit TLS. Every command it receives is appended to
the --log file, so a test can see what the client sent (QUIT included)."""
import argparse
import sys

from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import FTPHandler
from pyftpdlib.servers import FTPServer


def handler_class(args):
    base = FTPHandler
    if args.cert:
        from pyftpdlib.handlers import TLS_FTPHandler
        base = TLS_FTPHandler

    class LoggingHandler(base):
        def pre_process_command(self, line, cmd, arg):
            with open(args.log, "a", encoding="utf-8") as log:
                log.write(line.strip() + "\n" if cmd != "PASS" else "PASS ***\n")
            return super().pre_process_command(line, cmd, arg)

    if args.cert:
        from pyftpdlib.handlers import TLS_DTPHandler

        class PatientDataHandler(TLS_DTPHandler):
            # A client may open the data connection and start its TLS
            # handshake before it sends STOR. The library's data handler
            # takes the handshake's first bytes for a hang-up and closes
            # the connection; while the handshake runs, it must be read.
            def readable(self):
                if self._ssl_accepting:
                    return True
                return super().readable()

        LoggingHandler.dtp_handler = PatientDataHandler
        LoggingHandler.certfile = args.cert
        LoggingHandler.keyfile = args.key
    return LoggingHandler


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--root", required=True)
    parser.add_argument("--user", required=True)
    parser.add_argument("--password", required=True)
    parser.add_argument("--log", required=True)
    parser.add_argument("--cert")
    parser.add_argument("--key")
    args = parser.parse_args()
    authorizer = DummyAuthorizer()
    authorizer.add_user(args.user, args.password, args.root, perm="elradfmwMT")
    handler = handler_class(args)
    handler.authorizer = authorizer
    server = FTPServer(("127.0.0.1", 0), handler)
    print(server.address[1], flush=True)
    server.serve_forever()


if __name__ == "__main__":
    sys.exit(main())
