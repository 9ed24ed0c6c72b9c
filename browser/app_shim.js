// The page's "app" object. Injected at document creation into every frame, wrapped in one function scope
// together with qwebchannel.js, so that the page sees nothing but "app".
//
// Everything the page can observe at once lives here: the argument checks and their exception, the
// callback registry and the value removeMessageCallback returns. The launcher is reached through the web
// channel object "launcher", which connects asynchronously; calls made before it is ready are queued and
// sent in order.

var INVALID_ARGUMENTS = 'Invalid method arguments';
// Deeper lists are not converted: a marker the launcher refuses takes their place (this also ends
// self-containing arrays).
var MAX_LIST_DEPTH = 64;
var MAX_QUEUED = 1000;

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

// The script wrappers always hand two arguments (one for removeMessageCallback) to the checks below,
// whatever the page passed.
function sendMessage(name, args) {
    if (typeof name !== 'string' || name.length === 0)
        throw new Error(INVALID_ARGUMENTS);
    call('sendMessage', [name, Array.isArray(args) ? toWire(args, 1).l : []]);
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

function reportFocus(element) {
    var editable = isEditable(element);
    if (editable !== editableFocus) {
        editableFocus = editable;
        call('focusChanged', [editable]);
    }
}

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

document.addEventListener('focusin', function(event) {
    reportFocus(event.target);
}, true);
// Focus leaving for another element is reported by that element's focusin; relatedTarget is it.
document.addEventListener('focusout', function(event) {
    reportFocus(event.relatedTarget);
}, true);

if (typeof qt !== 'undefined' && qt.webChannelTransport) {
    new QWebChannel(qt.webChannelTransport, function(channel) {
        launcher = channel.objects.launcher;
        launcher.pageMessage.connect(deliver);
        var pending = queued;
        queued = [];
        pending.forEach(function(entry) {
            call(entry[0], entry[1]);
        });
    });
}
