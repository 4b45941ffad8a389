#!/usr/bin/env node
// A stand-in for the DeepSeek app's built-in CLI (copied into a test install tree as
// "resources/runtime/cli/bin/dsh.cmd"): "plugin --profile desktop add <folder>" links the package of
// that folder into the desktop profile, "... remove <package>" unlinks it, as the real tool does.
//   DV_FAKE_DSH_MODE    ok (default) | fail (exit 1) | noop (exit 0 without any effect) | hang
//   DV_FAKE_DSH_RECORD  a file that gets one JSON line per run: the arguments
// CommonJS, so it runs under any file name.
const { appendFileSync, existsSync, mkdirSync, readFileSync, writeFileSync } = require("node:fs");
const { join } = require("node:path");

const args = process.argv.slice(2);
if (process.env.DV_FAKE_DSH_RECORD) appendFileSync(process.env.DV_FAKE_DSH_RECORD, JSON.stringify(args) + "\n");
const mode = process.env.DV_FAKE_DSH_MODE || "ok";
if (mode === "hang") setInterval(() => {}, 60_000);
else if (mode === "fail") {
  process.stderr.write("plugin operation failed\n");
  process.exit(1);
} else if (mode !== "noop") {
  const [group, profileFlag, profileName, verb, target] = args;
  if (group !== "plugin" || profileFlag !== "--profile" || !verb || !target) process.exit(2);
  const profile = join(process.env.HOME, ".dsh", "profiles", profileName);
  const manifestFile = join(profile, "package.json");
  const manifest = existsSync(manifestFile) ? JSON.parse(readFileSync(manifestFile, "utf8")) : {};
  manifest.dependencies ??= {};
  if (verb === "add") {
    const pkg = JSON.parse(readFileSync(join(target, "package.json"), "utf8"));
    manifest.dependencies[pkg.name] = `link:${target}`;
    writeFileSync(join(profile, "cordis.patch.yml"), readFileSync(join(target, pkg.dsh.bundle.patch)));
  } else if (verb === "remove") {
    delete manifest.dependencies[target];
  } else {
    process.exit(2);
  }
  mkdirSync(profile, { recursive: true });
  writeFileSync(manifestFile, JSON.stringify(manifest, null, 2));
}
