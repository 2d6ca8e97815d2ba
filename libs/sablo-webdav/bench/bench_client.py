"""What the share's bench scripts share: a free port, the server's resident size, and a PUT of
zeros in 1 MiB pieces, its length declared or chunked, whose answer is read even when the server
answers before it has read the body."""
import socket
import urllib.parse


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def resident_mib(pid):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1]) / 1024
    return 0.0


def put_head(port, path, framing):
    return (f"PUT {urllib.parse.quote(path)} HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\n{framing}\r\n").encode()


def put_zeros(port, path, size, chunked):
    """The answer's status line, or what went wrong."""
    framing = "Transfer-Encoding: chunked\r\n" if chunked else f"Content-Length: {size}\r\n"
    answer = b""
    sock = socket.create_connection(("127.0.0.1", port))
    try:
        sock.sendall(put_head(port, path, framing))
        piece = b"z" * (1 << 20)
        sent = 0
        try:
            while sent < size:
                sock.sendall((f"{len(piece):x}\r\n".encode() + piece + b"\r\n") if chunked else piece)
                sent += len(piece)
            if chunked:
                sock.sendall(b"0\r\n\r\n")
        except OSError:
            pass   # the server stopped reading: its answer may already be here
        sock.settimeout(120)
        while b"\r\n\r\n" not in answer:
            more = sock.recv(4096)
            if not more:
                break
            answer += more
    except OSError as e:
        answer = answer or f"({e.strerror or e})".encode()
    finally:
        sock.close()
    return answer.split(b"\r\n", 1)[0].decode(errors="replace") or "(no answer)"
