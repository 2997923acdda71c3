// The singers' main page: the rotation, the singer's lists and the song
// search, read from the server's list replies (XML property lists, or the
// XML error reply) and shown as plain text.
"use strict";

var AUTO_LOGOUT = "{auto_logout}" === "true";
var TIMEOUT = parseInt("{timeout}", 10) || 120;

// ---- Talking to the server

// POSTs the fields as a form; done(text) gets the reply's body, or null when
// the server closed the connection without a reply.
function post(path, fields, done) {
  var body = Object.keys(fields || {}).map(function (k) {
    return encodeURIComponent(k) + "=" + encodeURIComponent(fields[k]);
  }).join("&");
  var xhr = new XMLHttpRequest();
  xhr.open("POST", path, true);
  xhr.setRequestHeader("Content-Type", "application/x-www-form-urlencoded");
  xhr.onload = function () { done(xhr.status === 200 ? xhr.responseText : null); };
  xhr.onerror = function () { done(null); };
  xhr.send(body);
  noteActivity();
}

// One element of a property list as a JavaScript value.
function plistValue(node) {
  switch (node.nodeName) {
    case "dict": {
      var out = {};
      var children = elements(node);
      for (var i = 0; i + 1 < children.length; i += 2) out[children[i].textContent] = plistValue(children[i + 1]);
      return out;
    }
    case "array": return elements(node).map(plistValue);
    case "integer": return parseInt(node.textContent, 10);
    case "real": return parseFloat(node.textContent);
    case "true": return true;
    case "false": return false;
    default: return node.textContent;
  }
}

function elements(node) {
  var out = [];
  for (var c = node.firstElementChild; c; c = c.nextElementSibling) out.push(c);
  return out;
}

// A reply as {error, text} for the error reply, {list} for a list (the one
// playlist of the export), or null when it is neither.
function readReply(text) {
  if (text === null || text === "") return null;
  if (text.charAt(0) === "{") {
    try { return { list: JSON.parse(text).Playlists[0] }; } catch (e) { return null; }
  }
  var doc = new DOMParser().parseFromString(text, "text/xml");
  var root = doc.documentElement;
  if (!root || root.nodeName === "parsererror" || doc.getElementsByTagName("parsererror").length) return null;
  if (root.nodeName === "error") {
    var id = root.getElementsByTagName("error_id")[0];
    var desc = root.getElementsByTagName("error_desc")[0];
    return { error: id ? parseInt(id.textContent, 10) : 0, text: desc ? desc.textContent : "" };
  }
  var top = root.firstElementChild;
  if (!top) return null;
  var value = plistValue(top);
  return value && value.Playlists && value.Playlists.length ? { list: value.Playlists[0] } : null;
}

// ---- Showing lists

function showMessage(text) {
  var m = document.getElementById("message");
  m.textContent = text || "";
  m.hidden = !text;
}

function clear(list) { while (list.firstChild) list.removeChild(list.firstChild); }

function addRow(list, main, sub, onClick) {
  var li = document.createElement("li");
  li.appendChild(document.createTextNode(main));
  if (sub) {
    var span = document.createElement("span");
    span.className = "sub";
    span.textContent = sub;
    li.appendChild(span);
  }
  if (onClick) {
    li.className = "link";
    li.addEventListener("click", onClick);
  }
  list.appendChild(li);
  return li;
}

function items(reply) { return (reply && reply.list && reply.list["Playlist Items"]) || []; }

function songLine(item) {
  var sub = [item.arts, item.albm].filter(function (x) { return x; }).join(" \u2014 ");
  return { main: item.name || item.Name || "", sub: sub };
}

// Fills the list from the reply; an error reply is told, no reply says so.
function fill(listId, text, row) {
  var list = document.getElementById(listId);
  clear(list);
  var reply = readReply(text);
  if (!reply) {
    showMessage(text === null ? "No answer from the server." : "");
    return null;
  }
  if (reply.error) {
    showMessage(reply.text);
    return reply;
  }
  showMessage("");
  items(reply).forEach(function (item) { row(list, item); });
  return reply;
}

function loadRotation() {
  post("/rotation", {}, function (text) {
    fill("rotation", text, function (list, item) {
      addRow(list, item.SNGR || "", item.name ? songLine(item).main : "");
    });
  });
}

function loadLists() {
  post("/playlists", {}, function (text) {
    fill("lists", text, function (list, item) {
      var id = item["Playlist ID"];
      var name = item.Name || item.name || "";
      addRow(list, name, "", id === undefined ? null : function () { loadSongs(id, name); });
    });
  });
}

function loadSongs(id, name) {
  var title = document.getElementById("songs-title");
  title.textContent = name;
  title.hidden = false;
  post("/songs", { playlist: String(id), orderby: "" }, function (text) {
    fill("songs", text, function (list, item) {
      var line = songLine(item);
      addRow(list, line.main, line.sub);
    });
  });
}

function search(term) {
  post("/search", { search: term }, function (text) {
    fill("results", text, function (list, item) {
      var line = songLine(item);
      addRow(list, line.main, line.sub);
    });
  });
}

// ---- Tabs, keeping the session alive, signing out

var lastActivity = Date.now();
var lastPing = Date.now();

function noteActivity() { lastActivity = Date.now(); }

// While the singer uses the page the session is kept; once he has left it
// alone longer than the server's time-out he is signed out.
function tick() {
  var now = Date.now();
  if (AUTO_LOGOUT && now - lastActivity > TIMEOUT * 1000) {
    window.location.href = "/logout";
    return;
  }
  if (lastActivity > lastPing && now - lastPing > TIMEOUT * 500) {
    lastPing = now;
    var xhr = new XMLHttpRequest();
    xhr.open("POST", "/ping", true);
    xhr.send("");
  }
}

function showTab(name) {
  Array.prototype.forEach.call(document.querySelectorAll(".tabs button"), function (b) {
    b.classList.toggle("active", b.getAttribute("data-tab") === name);
  });
  Array.prototype.forEach.call(document.querySelectorAll(".tab"), function (s) {
    s.hidden = s.id !== "tab-" + name;
  });
  showMessage("");
  if (name === "rotation") loadRotation();
  if (name === "lists") loadLists();
}

document.addEventListener("DOMContentLoaded", function () {
  Array.prototype.forEach.call(document.querySelectorAll(".tabs button"), function (b) {
    b.addEventListener("click", function () { showTab(b.getAttribute("data-tab")); });
  });
  document.getElementById("refresh-rotation").addEventListener("click", loadRotation);
  document.getElementById("search-form").addEventListener("submit", function (e) {
    e.preventDefault();
    var term = document.getElementById("search").value.trim();
    search(term);
  });
  ["click", "keydown", "touchstart"].forEach(function (kind) {
    document.addEventListener(kind, noteActivity, { passive: true });
  });
  setInterval(tick, 5000);
  loadRotation();
});
