#!/usr/bin/python3
"""An SMTP server for the mail service tests (Debian's python3-aiosmtpd).

Listens on 127.0.0.1 on a free port and prints "PORT <n>" once it accepts connections.
Offers STARTTLS with a throwaway self-signed certificate for 127.0.0.1 (made with openssl
in --folder as cert.pem, the file the service is told to trust) and requires AUTH
(PLAIN or LOGIN, only after STARTTLS) with --user and --password.

Every message the server accepts is written to --folder as NNN.eml (the data as it
arrived) and NNN.env (lines "from: ...", "rcpt: ...", "user: ...", "tls: 0|1").

--mode: accept (250), tempfail-once (451 for the first message, then 250), reject (550),
reject-once (550 for the first message, then 250).
Ends on SIGTERM.
"""
import argparse
import asyncio
import os
import signal
import ssl
import logging
import subprocess

from aiosmtpd.smtp import SMTP, AuthResult, LoginPassword


def make_certificate(folder):
    cert = os.path.join(folder, "cert.pem")
    key = os.path.join(folder, "key.pem")
    subprocess.run(
        ["openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
         "-nodes", "-keyout", key, "-out", cert, "-days", "2", "-subj", "/CN=127.0.0.1",
         "-addext", "subjectAltName=IP:127.0.0.1,DNS:localhost"],
        check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    context = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
    context.load_cert_chain(cert, key)
    return context


class Handler:
    def __init__(self, folder, mode):
        self.folder = folder
        self.mode = mode
        self.count = 0
        self.saved = 0

    async def handle_DATA(self, server, session, envelope):
        self.count += 1
        if self.mode == "reject" or (self.mode == "reject-once" and self.count == 1):
            return "550 5.7.1 Empfang verweigert: Testserver lehnt ab"
        if self.mode == "tempfail-once" and self.count == 1:
            return "451 4.3.0 Bitte spaeter noch einmal"
        self.saved += 1
        base = os.path.join(self.folder, "%03d" % self.saved)
        user = session.auth_data.login.decode() if isinstance(session.auth_data, LoginPassword) else ""
        lines = ["from: " + envelope.mail_from]
        lines += ["rcpt: " + r for r in envelope.rcpt_tos]
        lines += ["user: " + user, "tls: " + ("1" if session.ssl is not None else "0")]
        with open(base + ".eml", "wb") as out:
            out.write(envelope.original_content)
        # The envelope file last: once it is there, the message is complete.
        with open(base + ".tmp", "w") as out:
            out.write("\n".join(lines) + "\n")
        os.rename(base + ".tmp", base + ".env")
        return "250 2.0.0 OK angenommen"


def main():
    # aiosmtpd logs a warning about its own use of a deprecated session field.
    logging.getLogger("mail.log").setLevel(logging.ERROR)
    parser = argparse.ArgumentParser()
    parser.add_argument("--folder", required=True)
    parser.add_argument("--user", required=True)
    parser.add_argument("--password", required=True)
    parser.add_argument("--mode", default="accept", choices=["accept", "tempfail-once", "reject", "reject-once"])
    args = parser.parse_args()

    tls = make_certificate(args.folder)
    handler = Handler(args.folder, args.mode)

    def authenticator(server, session, envelope, mechanism, auth_data):
        ok = (isinstance(auth_data, LoginPassword) and auth_data.login.decode() == args.user
              and auth_data.password.decode() == args.password)
        return AuthResult(success=ok, handled=False, auth_data=auth_data if ok else None)

    loop = asyncio.new_event_loop()
    asyncio.set_event_loop(loop)

    def factory():
        return SMTP(handler, hostname="testserver", tls_context=tls, require_starttls=True,
                    auth_required=True, auth_require_tls=True, authenticator=authenticator, loop=loop)

    server = loop.run_until_complete(loop.create_server(factory, host="127.0.0.1", port=0))
    port = server.sockets[0].getsockname()[1]
    stop = asyncio.Event()
    loop.add_signal_handler(signal.SIGTERM, stop.set)
    loop.add_signal_handler(signal.SIGINT, stop.set)
    print("PORT %d" % port, flush=True)
    loop.run_until_complete(stop.wait())
    server.close()
    loop.run_until_complete(server.wait_closed())


if __name__ == "__main__":
    main()
