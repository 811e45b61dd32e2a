/*
 * Holds the whole web page as three texts compiled into the program: markup, script and style
 * sheet. The markup is an empty frame; the script fetches the line, builds a tile for each slot
 * and then redraws single tiles and the totals from the event stream. The style sheet picks a
 * tile's look from the class the script gives it. The three are tied by ids, class names and data
 * attributes, and the script to the server's JSON by its key names, so a rename in one place has
 * to be followed in the others.
 */
#include "LinePage.h"

namespace KelmorToolSet {

// The script looks its elements up by the ids given here, and is loaded with defer so that they
// exist when it runs. Script and style are linked, not written inline, because the policy the
// server sends with the page allows them from its own origin only. The sign-in form starts hidden
// until a request is answered with 401; the script handles its submit itself, as the policy
// forbids sending forms.
const std::string& LinePageHtml()
{
    // A local static is built on the first call, once even when several server threads ask
    // together, and lasts until the program ends, so the reference handed out stays good. Inside
    // this literal a closing parenthesis straight before a double quote would end the text early.
    static const std::string kHtml = R"(<!DOCTYPE html>
<html lang="en">
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<title>Station</title>
<link rel="stylesheet" href="/line.css">
<script src="/line.js" defer></script>
</head>
<body data-state="loading">
<header>
  <h1 id="station">Station</h1>
  <p id="job"></p>
  <p id="totals"></p>
  <p id="connection">connecting</p>
</header>
<form id="signin" hidden>
  <label for="token">This station asks for its token</label>
  <input id="token" type="password" autocomplete="current-password">
  <button type="submit">Sign in</button>
</form>
<main id="tiles"></main>
</body>
</html>
)";
    return kHtml;
}

// The script's run loads /api/line when it has no event id yet, then follow reads /api/events,
// sending the last id seen so the server can go on from there. When the stream ends or a request
// fails, it waits one second and goes round again, keeping the id. A 401 leaves the loop instead:
// run returns, and submitting the form starts it anew.
const std::string& LinePageScript()
{
    static const std::string kScript = R"JS("use strict";
(function () {
  const kTokenKey = "upgradetool-station-token";
  const state = { token: sessionStorage.getItem(kTokenKey) || "", eventId: null, slots: [], totals: null, events: 0 };
  const byId = (id) => document.getElementById(id);

  class SignInNeeded extends Error {}

  function headers(withLastId) {
    const h = {};
    if (state.token) h["Authorization"] = "Bearer " + state.token;
    if (withLastId && state.eventId) h["Last-Event-ID"] = state.eventId;
    return h;
  }

  function setConnection(word) {
    document.body.dataset.state = word;
    byId("connection").textContent = word;
  }

  function make(tag, className) {
    const element = document.createElement(tag);
    element.className = className;
    return element;
  }

  function tileOf(slot) {
    const id = "slot-" + slot.index;
    let tile = byId(id);
    if (!tile) {
      tile = make("section", "tile");
      tile.id = id;
      for (const part of ["name", "word", "bar", "figures", "unit", "counts"]) tile.appendChild(make("div", part));
      tile.querySelector(".bar").appendChild(make("div", "fill"));
      const tiles = byId("tiles");
      const after = Array.from(tiles.children).find((t) => Number(t.dataset.index) > slot.index);
      tiles.insertBefore(tile, after || null);
    }
    return tile;
  }

  function timeLeft(seconds) {
    if (seconds === null || seconds === undefined) return "";
    const m = Math.floor(seconds / 60), s = seconds % 60;
    return (m > 0 ? m + " min " : "") + s + " s left";
  }

  function drawSlot(slot) {
    const tile = tileOf(slot);
    tile.dataset.index = slot.index;
    tile.dataset.colour = slot.colour;
    tile.dataset.word = slot.word;
    tile.className = "tile c-" + slot.colour;
    tile.title = slot.text;
    tile.querySelector(".name").textContent = slot.slot;
    tile.querySelector(".word").textContent = slot.brief || slot.word;
    const showPercent = slot.under_way || slot.percent > 0;
    tile.querySelector(".fill").style.width = (showPercent ? slot.percent : 0) + "%";
    tile.querySelector(".figures").textContent =
      showPercent ? [slot.percent + " %", slot.under_way ? timeLeft(slot.time_left_s) : ""].filter(Boolean).join(" \u00b7 ") : "";
    const unit = slot.unit_id || (slot.waiting_code ? "next: " + slot.waiting_code : "");
    tile.querySelector(".unit").textContent = unit;
    let counts = "OK " + slot.ok + " \u00b7 failed " + slot.failed + (slot.other ? " \u00b7 other " + slot.other : "");
    if (slot.check_fixture) counts += " \u00b7 check the fixture";
    tile.querySelector(".counts").textContent = counts;
  }

  function drawTotals() {
    const t = state.totals;
    if (!t) return;
    const parts = ["OK " + t.ok, "failed " + t.failed];
    if (t.other) parts.push("other " + t.other);
    if (t.units_per_hour !== null) parts.push(Math.round(t.units_per_hour) + " units per hour");
    if (t.fixtures_to_check) parts.push(t.fixtures_to_check + (t.fixtures_to_check === 1 ? " fixture" : " fixtures") + " to check");
    byId("totals").textContent = parts.join(" \u00b7 ");
  }

  function applyLine(line) {
    byId("station").textContent = line.station;
    document.title = line.station + " \u2014 station";
    byId("job").textContent = line.job ? line.job.name : (line.file ? line.file.path : "");
    byId("tiles").replaceChildren();
    state.slots = line.slots;
    state.totals = line.totals;
    state.eventId = line.event_id;
    line.slots.forEach(drawSlot);
    drawTotals();
  }

  function handle(block) {
    let id = null, type = "message", data = "";
    for (const text of block.split("\n")) {
      if (text === "" || text.startsWith(":")) continue;
      const colon = text.indexOf(":");
      const field = colon < 0 ? text : text.slice(0, colon);
      let value = colon < 0 ? "" : text.slice(colon + 1);
      if (value.startsWith(" ")) value = value.slice(1);
      if (field === "id") id = value;
      else if (field === "event") type = value;
      else if (field === "data") data += (data ? "\n" : "") + value;
    }
    if (!data) return;
    const item = JSON.parse(data);
    if (type === "line") applyLine(item);
    else if (type === "slot") { state.slots[item.index] = item; drawSlot(item); }
    else if (type === "totals") { state.totals = item; drawTotals(); }
    if (id) state.eventId = id;
    document.body.dataset.events = String(++state.events);
  }

  async function ask(path, withLastId) {
    const response = await fetch(path, { headers: headers(withLastId), cache: "no-store", credentials: "omit" });
    if (response.status === 401) throw new SignInNeeded();
    if (!response.ok) throw new Error(path + ": " + response.status);
    return response;
  }

  async function follow() {
    const response = await ask("/api/events", true);
    setConnection("live");
    const reader = response.body.getReader();
    const decoder = new TextDecoder();
    let buffer = "";
    for (;;) {
      const { value, done } = await reader.read();
      if (done) return;
      buffer += decoder.decode(value, { stream: true }).replace(/\r\n?/g, "\n");
      let end;
      while ((end = buffer.indexOf("\n\n")) >= 0) {
        handle(buffer.slice(0, end));
        buffer = buffer.slice(end + 2);
      }
    }
  }

  const sleep = (ms) => new Promise((done) => setTimeout(done, ms));

  async function run() {
    for (;;) {
      try {
        if (!state.eventId) applyLine(await (await ask("/api/line", false)).json());
        await follow();
      } catch (error) {
        if (error instanceof SignInNeeded) return askForToken();
        document.body.dataset.error = String(error.message || error);
      }
      setConnection("reconnecting");
      await sleep(1000);
    }
  }

  function askForToken() {
    setConnection("sign in");
    const form = byId("signin");
    form.hidden = false;
    form.onsubmit = (event) => {
      event.preventDefault();
      state.token = byId("token").value.trim();
      sessionStorage.setItem(kTokenKey, state.token);
      form.hidden = true;
      run();
    };
  }

  run();
})();
)JS";
    return kScript;
}

// The script gives a tile the class "c-" plus the colour name SlotJson sends, so the two sets of
// names have to match. A colour with no rule here keeps the plain tile with its grey edge.
const std::string& LinePageStyle()
{
    // Order counts: .c-failed and .c-fixture replace the background of .tile because they come
    // later with equal weight, and the narrow-screen rules stay last for the same reason. The
    // bar's fill takes currentColor, so colouring .bar colours the fill; states without such a
    // rule get the body's light text colour. Tiles flow into as many columns of at least 22rem as
    // fit: three at 1200 pixels with 16 pixels to the rem.
    static const std::string kStyle = R"(:root { color-scheme: dark; font-family: "DejaVu Sans", sans-serif; }
body { margin: 0; background: #111; color: #eee; }
header { display: flex; flex-wrap: wrap; align-items: baseline; gap: 0 2rem; padding: 0.5rem 1rem; background: #222; }
header h1 { margin: 0; font-size: 2rem; }
header p { margin: 0; font-size: 1.4rem; }
#connection { margin-left: auto; color: #aaa; }
body[data-state="reconnecting"] #connection { color: #f5a623; }
#signin { padding: 1rem; font-size: 1.3rem; }
#signin input, #signin button { font-size: 1.3rem; }
#tiles { display: grid; grid-template-columns: repeat(auto-fill, minmax(22rem, 1fr)); gap: 0.5rem; padding: 0.5rem; }
.tile { border-radius: 0.5rem; padding: 0.4rem 0.9rem; background: #2a2a2a; border-left: 0.75rem solid #666; min-width: 0; }
.tile .name { font-size: 2.4rem; font-weight: bold; line-height: 1.1; overflow: hidden; text-overflow: ellipsis; white-space: nowrap; }
.tile .word { font-size: 1.9rem; font-weight: bold; overflow: hidden; text-overflow: ellipsis; white-space: nowrap; }
.tile .bar { height: 0.7rem; background: #444; border-radius: 0.35rem; margin: 0.3rem 0; overflow: hidden; }
.tile .fill { height: 100%; width: 0; background: currentColor; }
.tile .figures, .tile .unit, .tile .counts { font-size: 1.25rem; min-height: 1.5rem; overflow: hidden; text-overflow: ellipsis; white-space: nowrap; }
.tile .counts { color: #bbb; }
.c-waiting { border-left-color: #777; } .c-waiting .word { color: #bbb; }
.c-under-way { border-left-color: #3d8bfd; } .c-under-way .word, .c-under-way .bar { color: #5aa2ff; }
.c-ok { border-left-color: #2fbf4a; } .c-ok .word, .c-ok .bar { color: #3ddc5a; }
.c-failed { border-left-color: #e5383b; background: #3a1f20; } .c-failed .word, .c-failed .bar { color: #ff5c5f; }
.c-fixture { border-left-color: #f5a623; background: #3a2d14; } .c-fixture .word { color: #ffb84d; }
.c-held { border-left-color: #b07cff; } .c-held .word { color: #c9a4ff; }
.c-lost { border-left-color: #a33; } .c-lost .word { color: #ff8080; }
.c-stopped { border-left-color: #555; opacity: 0.7; }
@media (max-width: 600px) {
  header h1 { font-size: 1.5rem; } header p { font-size: 1rem; }
  #tiles { grid-template-columns: repeat(auto-fill, minmax(10rem, 1fr)); gap: 0.5rem; padding: 0.5rem; }
  .tile .name { font-size: 1.8rem; } .tile .word { font-size: 1.3rem; }
  .tile .figures, .tile .unit, .tile .counts { font-size: 0.95rem; min-height: 1.2rem; }
}
)";
    return kStyle;
}

}  // namespace KelmorToolSet
