#!/usr/bin/env python3
"""Writes a home folder with the shape of real agents' homes for bench_monitor_transcripts:
Codex rollouts below .codex/sessions/YYYY/MM/DD and Claude Code sessions below .claude/projects,
over several days, files of widely varying size, long tool outputs (4-40 KB), reasoning and
thinking texts, file snapshots and summaries, a few compressed rollouts left out.

    transcript_home.py FOLDER [total MB, default 1000] [seed]
"""
import json
import os
import random
import sys
import time

WORDS = ("engine test the flaky build patch fix result error ok src/main.cpp line return const auto "
         "std::string include failed passed warning 0x7f3a TODO refactor the cache path file").split()


def text(rng, n):
    out, size = [], 0
    while size < n:
        w = rng.choice(WORDS)
        if rng.random() < 0.08:
            w += "\n"
        elif rng.random() < 0.01:
            w += "\t\"quoted\" \\ é ✓"
        out.append(w)
        size += len(w) + 1
    return " ".join(out)


def b64(rng, n):
    return "".join(rng.choice("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/") for _ in range(n))


def iso(ms):
    return time.strftime("%Y-%m-%dT%H:%M:%S", time.gmtime(ms / 1000)) + ".%03dZ" % (ms % 1000)


def dump(o):
    return json.dumps(o, ensure_ascii=False, separators=(",", ":"))


def add(lines, records):
    """Appends the records as lines; returns the bytes they take."""
    new = [dump(rec) for rec in records]
    lines.extend(new)
    return sum(len(s) + 1 for s in new)


def save(path, lines):
    with open(path, "w", encoding="utf-8") as f:
        f.write("\n".join(lines) + "\n")


def tool_output(rng):
    return text(rng, int(rng.choice((300, 1500, 4000, 9000, 20000, 40000)) * rng.uniform(0.6, 1.0)))


def codex(path, sid, t0, size, rng):
    lines, total = [], {"input_tokens": 0, "cached_input_tokens": 0, "output_tokens": 0,
                        "reasoning_output_tokens": 0, "total_tokens": 0}
    t = t0
    lines.append(dump({"timestamp": iso(t), "type": "session_meta", "payload": {
        "id": sid, "timestamp": iso(t), "cwd": "/home/u/p%d" % rng.randrange(6), "originator": "codex_cli_rs",
        "cli_version": "0.140.0", "source": "cli", "instructions": None,
        "base_instructions": {"text": text(rng, 12000)}, "git": {"branch": "main", "commit_hash": b64(rng, 40)}}}))
    written, turn = len(lines[0]), 0
    while written < size:
        turn += 1
        block = [
            {"timestamp": iso(t), "type": "turn_context", "payload": {
                "cwd": "/home/u/engine", "approval_policy": "on-request", "model": "gpt-5-codex",
                "sandbox_policy": {"type": "workspace-write"}, "effort": "medium", "summary": "auto"}},
            {"timestamp": iso(t), "type": "event_msg", "payload": {"type": "task_started", "turn_id": "t-%d" % turn,
                                                                   "model_context_window": 272000}},
            {"timestamp": iso(t), "type": "response_item", "payload": {
                "type": "message", "role": "user", "content": [{"type": "input_text", "text": text(rng, 600)}]}},
            {"timestamp": iso(t), "type": "event_msg", "payload": {"type": "user_message",
                                                                   "message": text(rng, 600), "images": []}},
        ]
        for _ in range(rng.randrange(1, 12)):
            t += rng.randrange(500, 30000)
            block.append({"timestamp": iso(t), "type": "response_item", "payload": {
                "type": "reasoning", "summary": [{"type": "summary_text", "text": text(rng, rng.randrange(100, 1500))}],
                "content": None, "encrypted_content": b64(rng, rng.randrange(1000, 8000))}})
            block.append({"timestamp": iso(t), "type": "event_msg", "payload": {
                "type": "agent_reasoning", "text": text(rng, rng.randrange(100, 1500))}})
            block.append({"timestamp": iso(t), "type": "response_item", "payload": {
                "type": "function_call", "name": "shell", "call_id": "call_" + b64(rng, 20),
                "arguments": dump({"command": ["bash", "-lc", text(rng, 80)], "workdir": "/home/u/engine"})}})
            block.append({"timestamp": iso(t), "type": "response_item", "payload": {
                "type": "function_call_output", "call_id": "call_x", "output": dump(
                    {"output": tool_output(rng), "metadata": {"exit_code": 0, "duration_seconds": 0.4}})}})
            i, c, o = rng.randrange(8000, 60000), 0, rng.randrange(50, 3000)
            c = i - rng.randrange(0, 4000)
            last = {"input_tokens": i, "cached_input_tokens": c, "output_tokens": o,
                    "reasoning_output_tokens": o // 2, "total_tokens": i + o}
            for k in total:
                total[k] += last[k]
            ev = {"timestamp": iso(t), "type": "event_msg", "payload": {
                "type": "token_count", "info": {"total_token_usage": dict(total), "last_token_usage": last,
                                                "model_context_window": 272000},
                "rate_limits": {"primary": {"used_percent": 3.0, "window_minutes": 300, "resets_in_seconds": 9000}}}}
            block.append(ev)
        block.append({"timestamp": iso(t), "type": "response_item", "payload": {
            "type": "message", "role": "assistant", "content": [{"type": "output_text", "text": text(rng, 900)}]}})
        block.append({"timestamp": iso(t), "type": "event_msg", "payload": {"type": "agent_message",
                                                                            "message": text(rng, 900)}})
        block.append({"timestamp": iso(t), "type": "event_msg", "payload": {
            "type": "task_complete", "turn_id": "t-%d" % turn, "last_agent_message": text(rng, 300)}})
        written += add(lines, block)
        t += rng.randrange(60000, 1800000)
    save(path, lines)


def claude(path, sid, t0, size, rng):
    head = {"parentUuid": None, "isSidechain": False, "userType": "external", "cwd": "/home/u/engine",
            "sessionId": sid, "version": "2.1.71", "gitBranch": "main"}
    lines, t, n = [], t0, 0
    if rng.random() < 0.5:
        lines.append(dump({"type": "summary", "summary": text(rng, 60), "leafUuid": b64(rng, 36)}))
    written = 0
    while written < size:
        n += 1
        block = [dict(head, type="user", message={"role": "user", "content": text(rng, 400)},
                      uuid="u%d" % n, timestamp=iso(t))]
        block.append({"type": "file-history-snapshot", "messageId": "u%d" % n, "snapshot": {
            "trackedFileBackups": {"src/a.cpp": {"backupFileName": b64(rng, 16), "version": 2}},
            "timestamp": iso(t)}, "isSnapshotUpdate": False})
        for r in range(rng.randrange(1, 15)):
            t += rng.randrange(500, 30000)
            mid, req = "msg_" + b64(rng, 24), "req_" + b64(rng, 24)
            usage = {"input_tokens": rng.randrange(1, 20), "cache_creation_input_tokens": rng.randrange(0, 5000),
                     "cache_read_input_tokens": rng.randrange(10000, 90000), "output_tokens": rng.randrange(1, 2000),
                     "service_tier": "standard", "server_tool_use": {"web_search_requests": 0}}
            blocks = []
            if rng.random() < 0.6:
                blocks.append({"type": "thinking", "thinking": text(rng, rng.randrange(200, 6000)),
                               "signature": b64(rng, rng.randrange(300, 2000))})
            if rng.random() < 0.5:
                blocks.append({"type": "text", "text": text(rng, rng.randrange(50, 1500))})
            blocks.append({"type": "tool_use", "id": "toolu_" + b64(rng, 20), "name": rng.choice(("Bash", "Read", "Edit")),
                           "input": {"command": text(rng, 100), "description": "run"}})
            for b in blocks:
                block.append(dict(head, message={"model": "claude-sonnet-4-5", "id": mid, "type": "message",
                                                 "role": "assistant", "content": [b], "stop_reason": None,
                                                 "stop_sequence": None, "usage": usage},
                                  requestId=req, type="assistant", uuid="a%d-%d" % (n, r), timestamp=iso(t)))
            out = tool_output(rng)
            block.append(dict(head, type="user", message={"role": "user", "content": [
                {"tool_use_id": "toolu_x", "type": "tool_result", "content": out, "is_error": False}]},
                uuid="r%d-%d" % (n, r), timestamp=iso(t), toolUseResult={"stdout": out, "stderr": "",
                                                                         "interrupted": False}))
        block.append(dict(head, message={"model": "claude-sonnet-4-5", "id": "msg_end%d" % n, "type": "message",
                                         "role": "assistant", "content": [{"type": "text", "text": text(rng, 500)}],
                                         "stop_reason": "end_turn", "stop_sequence": None,
                                         "usage": {"input_tokens": 4, "cache_read_input_tokens": 30000,
                                                   "output_tokens": 300}},
                          requestId="req_end%d" % n, type="assistant", uuid="e%d" % n, timestamp=iso(t)))
        block.append(dict(head, type="system", subtype="turn_duration", durationMs=12000, uuid="d%d" % n,
                          timestamp=iso(t), isMeta=False))
        written += add(lines, block)
        t += rng.randrange(60000, 1800000)
    save(path, lines)


def main():
    folder = sys.argv[1]
    total = float(sys.argv[2]) * 1e6 if len(sys.argv) > 2 else 1e9
    rng = random.Random(int(sys.argv[3]) if len(sys.argv) > 3 else 11)
    today = int(time.time() // 86400 * 86400 * 1000)
    written, i = 0, 0
    while written < total:
        i += 1
        day = today - rng.choice((0, 0, 0, 1, 1, 2, 3, 5, 8, 13)) * 86400000
        t0 = day + rng.randrange(0, 20 * 3600000)
        size = int(min(60e6, rng.lognormvariate(13.3, 1.3)))  # median ~600 KB, a few tens of MB
        sid = "019b%04x-%04x-7000-8000-%012x" % (i, rng.randrange(65536), rng.randrange(1 << 48))
        if i % 2:
            d = time.gmtime(t0 / 1000)
            sub = os.path.join(folder, ".codex/sessions", "%04d/%02d/%02d" % (d.tm_year, d.tm_mon, d.tm_mday))
            os.makedirs(sub, exist_ok=True)
            name = "rollout-%s-%s.jsonl" % (time.strftime("%Y-%m-%dT%H-%M-%S", d), sid)
            codex(os.path.join(sub, name), sid, t0, size, rng)
            written += os.path.getsize(os.path.join(sub, name))
        else:
            sub = os.path.join(folder, ".claude/projects", "-home-u-p%d" % rng.randrange(12))
            os.makedirs(sub, exist_ok=True)
            claude(os.path.join(sub, sid + ".jsonl"), sid, t0, size, rng)
            written += os.path.getsize(os.path.join(sub, sid + ".jsonl"))
    print("%d transcripts, %.0f MB in %s" % (i, written / 1e6, folder))


if __name__ == "__main__":
    main()
