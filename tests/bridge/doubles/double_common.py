"""What the bridge doubles share: the event log a test reads back, and the
script a test writes to say how the double answers."""

import json
import threading

_log_lock = threading.Lock()


def log_event(path, event):
    with _log_lock:
        with open(path, "a", encoding="utf-8") as f:
            f.write(json.dumps(event) + "\n")


def load_script(path):
    try:
        with open(path, encoding="utf-8") as f:
            return json.load(f)
    except (OSError, ValueError):
        return {}
