/*
 * Returns the style sheet and the script as raw string literals viewed in place, so the views stay
 * valid for the whole run. The style sets the tables, health badges, lamp states and plot grid the
 * pages use; below 44rem of width a table of class cards becomes one bordered block per row, each
 * cell prefixed with its data-label. The script runs the overview's filter and, on pages whose
 * body carries data-live, the live update over server-sent events.
 */
#include "web/Assets.h"

// Class names here are those the pages write: level-pass, level-warn and level-alarm for the
// badges, num for right-aligned figures, lamp-on with fault for lit lamps, lost for a broken live
// status. Both [hidden] and table.cards tr[hidden] set display none, the second because the card
// layout's display block on rows would otherwise show a row the filter hid. The cards' thead is
// clipped to one pixel rather than removed, so the header cells stay in the page.
std::string_view StyleSheet()
{
    // Dark text on light, large enough for a bright hall; tables scroll inside
    // their own box so that a narrow screen never scrolls sideways.
    return R"CSS(
*{box-sizing:border-box}
html{font-family:"DejaVu Sans","Liberation Sans",sans-serif;font-size:17px;color:#111;background:#fff}
body{margin:0;line-height:1.45}
header,main,footer{padding:0.6rem 1rem;max-width:120rem;margin:0 auto}
header{border-bottom:2px solid #333}
header a{color:#003a8c}
h1{font-size:1.5rem;margin:0.3rem 0}
h2{font-size:1.2rem;margin:1.2rem 0 0.4rem}
a{color:#003a8c}
a:focus,input:focus{outline:3px solid #b35c00;outline-offset:2px}
.counts{display:flex;flex-wrap:wrap;gap:0.5rem;padding:0;margin:0.5rem 0;list-style:none}
.counts li{padding:0.2rem 0.6rem;border:2px solid #333;border-radius:0.3rem}
.scroll{overflow-x:auto;max-width:100%}
table{border-collapse:collapse;margin:0.3rem 0}
th,td{border:1px solid #888;padding:0.25rem 0.5rem;text-align:left;vertical-align:top}
th{background:#e8e8e8}
td.num{text-align:right;font-variant-numeric:tabular-nums}
.level{font-weight:bold;padding:0.1rem 0.4rem;border-radius:0.25rem;white-space:nowrap}
.level-pass{background:#d3f0d3;color:#0b3d0b}
.level-warn{background:#ffe9a8;color:#4a3600}
.level-alarm{background:#ffd0d0;color:#6b0000}
.lamp-on{font-weight:bold}
.lamp-on.fault{color:#8b0000}
#status{font-size:0.95rem;margin:0.3rem 0}
#status.lost{color:#8b0000;font-weight:bold}
label{margin-right:0.4rem}
input[type=search]{font-size:1rem;padding:0.25rem;max-width:100%;width:20rem}
dl.fields{display:grid;grid-template-columns:fit-content(50%) minmax(0,1fr);gap:0.2rem 1rem;margin:0}
dl.fields dt{font-weight:bold}
dl.fields dd{margin:0;overflow-wrap:anywhere;white-space:pre-line}
.downloads{display:flex;flex-wrap:wrap;gap:1rem;padding:0;list-style:none}
.groups{display:flex;flex-wrap:wrap;gap:1rem}
.muted{color:#444}
[hidden]{display:none}
.plots{display:grid;grid-template-columns:repeat(auto-fit,minmax(min(100%,44rem),1fr));gap:1rem}
figure{margin:0}
figure img{width:100%;height:auto;border:1px solid #888;background:#fff}
figcaption{font-weight:bold}
caption{text-align:left;font-weight:bold;padding:0.2rem 0}
@media (max-width:44rem){
html{font-size:16px}
header,main,footer{padding:0.5rem 0.6rem}
table.cards,table.cards tbody,table.cards tr,table.cards th,table.cards td{display:block;width:100%}
table.cards caption{display:block;width:100%}
table.cards thead{position:absolute;width:1px;height:1px;overflow:hidden;clip:rect(0 0 0 0)}
table.cards tr{border:2px solid #333;border-radius:0.3rem;margin:0 0 0.6rem}
table.cards tr[hidden]{display:none}
table.cards th,table.cards td{border:none;border-top:1px solid #bbb;text-align:left}
table.cards th{border-top:none}
table.cards td::before{content:attr(data-label) ": ";font-weight:bold}
}
)CSS";
}

// The filter lowercases and trims the box's text and hides each overview row whose text lacks it;
// an empty box shows every row. A refresh fetches the same path without the cache, parses it and
// replaces each element of class live-part by the fetched one with its id, then filters again
// because the new rows arrive unhidden. Each kept event is compared with the last value seen,
// starting from data-live, so a repeat fetches nothing; the browser reconnects the event source
// itself.
std::string_view PageScript()
{
    // The filter of the overview, and the live update: the server says when a
    // read-out was kept; the page then fetches itself again and swaps its
    // live parts, so the update is exactly what a reload would show.
    return R"JS(
"use strict";
(function () {
  function applyFilter() {
    var box = document.getElementById("filter");
    if (!box) return;
    var words = box.value.toLowerCase().trim();
    var rows = document.querySelectorAll("#units tbody tr");
    var shown = 0;
    rows.forEach(function (row) {
      var match = words === "" || row.textContent.toLowerCase().indexOf(words) >= 0;
      row.hidden = !match;
      if (match) shown++;
    });
    var said = document.getElementById("filter-count");
    if (said) said.textContent = shown + " of " + rows.length + " units shown";
  }
  function setStatus(text, lost) {
    var s = document.getElementById("status");
    if (!s) return;
    s.textContent = text;
    s.className = lost ? "lost" : "";
  }
  function refresh() {
    fetch(window.location.pathname, {cache: "no-store"}).then(function (r) {
      if (!r.ok) throw new Error(r.status);
      return r.text();
    }).then(function (html) {
      var fresh = new DOMParser().parseFromString(html, "text/html");
      fresh.querySelectorAll(".live-part").forEach(function (part) {
        var old = document.getElementById(part.id);
        if (old) old.replaceWith(document.adoptNode(part));
      });
      applyFilter();
      setStatus("Live: updated " + new Date().toLocaleTimeString(), false);
    }).catch(function () { setStatus("Lost the server; trying again", true); });
  }
  document.addEventListener("DOMContentLoaded", function () {
    var box = document.getElementById("filter");
    if (box) box.addEventListener("input", applyFilter);
    applyFilter();
    if (!document.body.hasAttribute("data-live") || !window.EventSource) return;
    var seen = document.body.getAttribute("data-live");
    var events = new EventSource("/events");
    events.addEventListener("open", function () { setStatus("Live: connected", false); });
    events.addEventListener("error", function () { setStatus("Lost the server; reconnecting", true); });
    events.addEventListener("kept", function (e) {
      if (e.data === seen) return;
      seen = e.data;
      refresh();
    });
  });
})();
)JS";
}
