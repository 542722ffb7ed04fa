#!/usr/bin/env python3
"""An SMTP server for the gateway's tests (Debian's aiosmtpd): each message it
receives is written whole to a file of its own in the output folder."""
import os
import sys
import time

from aiosmtpd.controller import Controller

port, folder = int(sys.argv[1]), sys.argv[2]


class Keep:
    async def handle_DATA(self, server, session, envelope):
        name = os.path.join(folder, "%d.eml" % len(os.listdir(folder)))
        with open(name + ".tmp", "wb") as out:
            out.write(envelope.content)
        os.rename(name + ".tmp", name)
        return "250 kept"


controller = Controller(Keep(), hostname="127.0.0.1", port=port)
controller.start()
with open(os.path.join(folder, "..", "smtp.ready"), "w") as ready:
    ready.write("ready\n")
while True:
    time.sleep(3600)
