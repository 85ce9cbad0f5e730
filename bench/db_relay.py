#!/usr/bin/python3
"""A TCP relay in front of a database server that hangs or slows down on command.

    bench/db_relay.py --listen 4620 --server 4619 [--host 127.0.0.1]

Control lines on standard input (each answered "ok" or "error: <why>" on standard output):
  hang          keep accepting connections (and opening one to the server for each), but pass
                nothing on either way: a server that takes connections and answers nothing
  resume        pass on what was held, in order, and everything after it
  delay MS      add MS milliseconds to every round trip: each chunk waits MS/2 in each direction,
                counted from its arrival, so chunks keep their order and a stream is not slowed
                more than a round trip (0: none)
  stats         connections accepted, round trips (requests: what a client sends after the
                server's last answer on its connection), bytes passed each way, bytes held by a hang
  quit          end (also the end of the input)

bench/sms-goals.py imports Relay and drives it in-process. Python 3 standard library only.
"""

import argparse
import asyncio
import sys
import threading


class Relay:
    """The relay on an event loop of its own thread; the control methods are thread-safe."""

    def __init__(self, listen_port, server_port, host="127.0.0.1"):
        self.listen_port, self.server_port, self.host = listen_port, server_port, host
        self.accepted = 0
        self.round_trips = 0
        self.passed = {"to server": 0, "to client": 0}
        self._delay = 0.0  # seconds, each direction
        self._hung = False
        self._loop = asyncio.new_event_loop()
        self._resumed = None
        self._server = None
        started = threading.Event()
        self._error = None
        self._thread = threading.Thread(target=self._run, args=(started,), daemon=True)
        self._thread.start()
        started.wait(10)
        if self._error:
            raise self._error

    # -- control (any thread) -----------------------------------------------------------------
    def hang(self):
        self._call(self._set_hung, True)

    def resume(self):
        self._call(self._set_hung, False)

    def set_delay(self, ms):
        self._delay = max(0.0, ms) / 2000.0

    def held(self):
        """Bytes waiting behind a hang, either way."""
        return self._pending

    def close(self):
        """Stops listening and drops every relayed connection."""
        if self._loop.is_running():
            try:
                asyncio.run_coroutine_threadsafe(self._shutdown(), self._loop).result(10)
            except Exception:  # noqa: BLE001 - ending anyway
                pass
            self._loop.call_soon_threadsafe(self._loop.stop)
        self._thread.join(5)
        if not self._thread.is_alive():
            self._loop.close()

    async def _shutdown(self):
        self._server.close()
        self._resumed.set()
        for w in list(self._writers):
            w.transport.abort()
        for _ in range(50):  # the pipes see their ends
            if len(asyncio.all_tasks()) <= 1:
                break
            await asyncio.sleep(0.02)

    # -- inside the loop ------------------------------------------------------------------------
    def _call(self, fn, *args):
        fut = asyncio.run_coroutine_threadsafe(self._async(fn, *args), self._loop)
        return fut.result(10)

    @staticmethod
    async def _async(fn, *args):
        return fn(*args)

    def _set_hung(self, hung):
        self._hung = hung
        if hung:
            self._resumed.clear()
        else:
            self._resumed.set()

    def _run(self, started):
        asyncio.set_event_loop(self._loop)
        self._resumed = asyncio.Event()
        self._resumed.set()
        self._pending = 0  # bytes read and not yet passed on
        self._writers = set()
        try:
            self._server = self._loop.run_until_complete(
                asyncio.start_server(self._client, self.host, self.listen_port, reuse_address=True))
        except OSError as e:
            self._error = e
            started.set()
            return
        started.set()
        self._loop.run_forever()

    async def _client(self, reader, writer):
        self.accepted += 1
        self._writers.add(writer)
        try:
            up_reader, up_writer = await asyncio.open_connection(self.host, self.server_port)
        except OSError:
            writer.close()
            return
        self._writers.add(up_writer)
        turn = {"last": "to client"}  # which way the connection's last bytes went
        await asyncio.gather(self._pipe(reader, up_writer, "to server", turn),
                             self._pipe(up_reader, writer, "to client", turn),
                             return_exceptions=True)

    async def _pipe(self, reader, writer, way, turn):
        q = asyncio.Queue()

        async def forward():
            while True:
                arrived, chunk = await q.get()
                if chunk is None:
                    break
                await self._resumed.wait()
                wait = arrived + self._delay - self._loop.time()
                if wait > 0:
                    await asyncio.sleep(wait)
                    await self._resumed.wait()  # a hang that began meanwhile holds it too
                writer.write(chunk)
                self.passed[way] += len(chunk)
                self._pending -= len(chunk)
                await writer.drain()

        sender = asyncio.ensure_future(forward())
        try:
            while True:
                chunk = await reader.read(65536)
                if not chunk:
                    break
                if way == "to server" and turn["last"] == "to client":
                    self.round_trips += 1  # a request after an answer; pipelined chunks count once
                turn["last"] = way
                q.put_nowait((self._loop.time(), chunk))
                self._pending += len(chunk)
        except OSError:
            pass
        q.put_nowait((0, None))
        try:
            await sender  # the rest goes on once a hang ends, as from a server that answers late
        except OSError:
            pass
        finally:
            try:
                writer.close()
            except OSError:
                pass


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--listen", type=int, required=True, help="port of the relay on HOST")
    ap.add_argument("--server", type=int, required=True, help="port of the database server on HOST")
    ap.add_argument("--host", default="127.0.0.1")
    args = ap.parse_args()
    relay = Relay(args.listen, args.server, args.host)
    print("relay: %s:%d -> %s:%d" % (args.host, args.listen, args.host, args.server), flush=True)
    for line in sys.stdin:
        words = line.split()
        if not words:
            continue
        cmd = words[0]
        if cmd == "hang":
            relay.hang()
        elif cmd == "resume":
            relay.resume()
        elif cmd == "delay" and len(words) == 2 and words[1].isdigit():
            relay.set_delay(int(words[1]))
        elif cmd == "stats":
            print("accepted %d, round trips %d, to server %d bytes, to client %d bytes, held %d bytes" % (
                relay.accepted, relay.round_trips, relay.passed["to server"], relay.passed["to client"],
                relay.held()))
        elif cmd == "quit":
            break
        else:
            print("error: unknown control line %r" % line.strip(), flush=True)
            continue
        print("ok", flush=True)
    relay.close()


if __name__ == "__main__":
    main()
