// The page's "app" object. Injected at document creation into every frame, wrapped in one function scope
// together with qwebchannel.js, so that the page sees nothing but "app". TRUSTED_ADDRESSES, defined just
// before this text, holds the addresses of the launcher page's origins.
//
// Only documents of the launcher page's own origin get "app": a link, a frame or a pop-up can show any
// address, and whatever they send would otherwise reach the launcher as the publisher's own word.
//
// Everything the page can observe at once lives here: the argument checks and their exception, the
// callback registry and the value removeMessageCallback returns. The launcher is reached through the web
// channel object "launcher", which connects asynchronously; calls made before it is ready are queued and
// sent in order. The engine gives the channel to main frames only: a frame hands its calls to the main
// frame, which takes them from its own origin only, and passes the launcher's messages down to them.

var INVALID_ARGUMENTS = 'Invalid method arguments';
// Deeper lists are not converted: a marker the launcher refuses takes their place (this also ends
// self-containing arrays).
var MAX_LIST_DEPTH = 64;
var MAX_QUEUED = 1000;

// The document's own origin, taken before any page script runs.
var here = self.origin;
var isMainFrame = window === window.top;
var trusted = TRUSTED_ADDRESSES.some(function(address) {
    try {
        return new URL(address).origin === here;
    } catch (e) {
        return false;
    }
});
// Marks the messages between the frames of one page that belong to this object.
var RELAY = 'vessaria-app';

var launcher = null;
var queued = [];
var callbacks = new Map();
var editableFocus = false;

function call(method, args) {
    if (launcher) {
        launcher[method].apply(launcher, args);
    } else if (queued.length < MAX_QUEUED) {
        queued.push([method, args]);
    }
}

// To the main frame of this page, when it is of this document's origin (the engine drops it otherwise).
function postToMainFrame(message) {
    message.relay = RELAY;
    try {
        window.top.postMessage(message, here);
    } catch (e) {
        // An origin postMessage cannot name: nothing can be handed on.
    }
}

function sendToLauncher(name, list) {
    if (isMainFrame)
        call('sendMessage', [name, list]);
    else
        postToMainFrame({kind: 'call', name: name, list: list});
}

// Types are tested in this order: array, string, boolean, 32-bit integer, other number. Anything else
// (undefined, null, objects, functions, dates, holes) travels as null.
function toWire(value, depth) {
    if (Array.isArray(value)) {
        if (depth >= MAX_LIST_DEPTH)
            return {x: 0};
        var list = new Array(value.length);
        for (var i = 0; i < value.length; ++i)
            list[i] = toWire(value[i], depth + 1);
        return {l: list};
    }
    if (typeof value === 'string')
        return {s: value};
    if (typeof value === 'boolean')
        return {b: value};
    if (typeof value === 'number') {
        if ((value | 0) === value && !(value === 0 && 1 / value < 0))
            return {i: value};
        return {d: isFinite(value) ? value : String(value)};
    }
    return null;
}

function fromWire(value) {
    if (value === null || typeof value !== 'object')
        return null;
    if ('l' in value)
        return Array.isArray(value.l) ? value.l.map(fromWire) : [];
    if ('s' in value)
        return String(value.s);
    if ('b' in value)
        return value.b === true;
    if ('i' in value)
        return Number(value.i);
    if ('d' in value)
        return Number(value.d);
    return null;
}

function deliver(name, list) {
    var callback = callbacks.get(name);
    if (!callback)
        return;
    try {
        callback(name, Array.isArray(list) ? list.map(fromWire) : []);
    } catch (e) {
        // A throwing callback leaves the message unhandled; nothing else happens.
    }
}

function forEachFrame(win, visit) {
    for (var i = 0; i < win.length; ++i) {
        var frame = win[i];
        visit(frame);
        forEachFrame(frame, visit);
    }
}

// A message from the launcher: to this document and to every frame of its origin below it.
function deliverEverywhere(name, list) {
    deliver(name, list);
    forEachFrame(window, function(frame) {
        try {
            frame.postMessage({relay: RELAY, kind: 'deliver', name: name, list: list}, here);
        } catch (e) {
            // A frame that went away meanwhile.
        }
    });
}

// The script wrappers always hand two arguments (one for removeMessageCallback) to the checks below,
// whatever the page passed.
function sendMessage(name, args) {
    if (typeof name !== 'string' || name.length === 0)
        throw new Error(INVALID_ARGUMENTS);
    sendToLauncher(name, Array.isArray(args) ? toWire(args, 1).l : []);
}

function setMessageCallback(name, callback) {
    if (typeof name !== 'string' || typeof callback !== 'function')
        throw new Error(INVALID_ARGUMENTS);
    if (!callbacks.has(name))
        callbacks.set(name, callback);
}

function removeMessageCallback(name) {
    if (typeof name !== 'string')
        throw new Error(INVALID_ARGUMENTS);
    return callbacks.delete(name);
}

function isEditable(element) {
    if (!element || element.nodeType !== 1)
        return false;
    if (element.isContentEditable)
        return true;
    if (element.tagName === 'TEXTAREA')
        return !element.readOnly && !element.disabled;
    if (element.tagName !== 'INPUT' || element.readOnly || element.disabled)
        return false;
    var nonText = ['button', 'checkbox', 'color', 'file', 'hidden', 'image', 'radio', 'range', 'reset',
                   'submit'];
    return nonText.indexOf(element.type) < 0;
}

// The element that has the page's focus, looked for inside the frames of this origin; a frame of another
// origin cannot be looked into, and counts as not editable.
function focusedElement() {
    var element = document.activeElement;
    while (element && (element.tagName === 'IFRAME' || element.tagName === 'FRAME')) {
        var inner = null;
        try {
            inner = element.contentDocument;
        } catch (e) {
            // Another origin.
        }
        if (!inner)
            break;
        element = inner.activeElement;
    }
    return element;
}

// The main frame speaks for the whole page: one flag, reported only when it changes. It looks once the
// focus has settled (a focus move fires focusout before focusin), which is before any later script runs.
function checkFocus() {
    var editable = isEditable(focusedElement());
    if (editable !== editableFocus) {
        editableFocus = editable;
        call('focusChanged', [editable]);
    }
}

function onFocusEvent() {
    if (isMainFrame)
        queueMicrotask(checkFocus);
    else if (trusted)
        postToMainFrame({kind: 'focus'});
}

function onFrameMessage(event) {
    var data = event.data;
    if (!data || data.relay !== RELAY || event.origin !== here || event.source === window)
        return;
    if (isMainFrame) {
        if (data.kind === 'call' && typeof data.name === 'string' && data.name.length > 0)
            call('sendMessage', [data.name, Array.isArray(data.list) ? data.list : []]);
        else if (data.kind === 'focus')
            checkFocus();
    } else if (data.kind === 'deliver' && event.source === window.top) {
        deliver(data.name, data.list);
    }
}

if (isMainFrame && typeof qt !== 'undefined' && qt.webChannelTransport) {
    // A main frame of another origin still reports its focus: the space bar rule is no matter of trust.
    new QWebChannel(qt.webChannelTransport, function(channel) {
        launcher = channel.objects.launcher;
        if (trusted)
            launcher.pageMessage.connect(deliverEverywhere);
        var pending = queued;
        queued = [];
        pending.forEach(function(entry) {
            call(entry[0], entry[1]);
        });
    });
}
document.addEventListener('focusin', onFocusEvent, true);
document.addEventListener('focusout', onFocusEvent, true);

if (trusted) {
    window.addEventListener('message', onFrameMessage);
    var app = window.app || {};
    app.sendMessage = function(name, args) {
        return sendMessage(name, args);
    };
    app.setMessageCallback = function(name, callback) {
        return setMessageCallback(name, callback);
    };
    app.removeMessageCallback = function(name) {
        return removeMessageCallback(name);
    };
    window.app = app;
}
