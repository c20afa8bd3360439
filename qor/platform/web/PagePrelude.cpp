/*
 * Holds the JavaScript that gives a bare script engine the browser objects a page expects, such as
 * window, document, console, timers and message handlers. The text is one function expression:
 * called with `native`, the host's callbacks, and `global`, the object to fill in, it installs
 * those objects and returns six functions for the host. Page calls such as setTimeout and
 * postMessage end in `native`, while the host acts on the page through functions such as fireTimer
 * and setReadyState. Timers, listener tables and the ready state live in the closure of that call,
 * so a second call would start with state of its own.
 */
#include "qor/platform/web/PagePrelude.h"

namespace qor::platform::web {

namespace {

// ES5 only: the engine knows nothing newer. Page scripts may replace built-ins later; the prelude keeps its own
// references to the few it relies on, and the host checks everything it is handed anyway.
constexpr std::string_view source = R"JS(function (native, global) {
    'use strict';
    var stringify = JSON.stringify;
    var slice = Array.prototype.slice;
    var objectToString = Object.prototype.toString;
    var defineProperty = Object.defineProperty;
    var indirectEval = eval;

    function define(target, name, value) {
        defineProperty(target, name, { value: value, writable: true, enumerable: true, configurable: true });
    }
    function fixed(target, name, value) {
        defineProperty(target, name, { value: value, writable: false, enumerable: true, configurable: false });
    }
    // Assignment replaces the live value with a plain one, as browsers let pages do with these.
    function replaceable(target, name, read) {
        defineProperty(target, name, {
            get: read,
            set: function (value) { define(target, name, value); },
            enumerable: true,
            configurable: true
        });
    }
    function describe(error) {
        try {
            var text = String(error);
            if (error !== null && typeof error === 'object' && typeof error.lineNumber === 'number') {
                text += ' (' + String(error.fileName) + ':' + error.lineNumber + ')';
            }
            return text;
        } catch (ignored) {
            return 'uncaught script error';
        }
    }
    function report(error) {
        native.reportError(describe(error));
    }

    // ---- events ----
    function listenerTable() {
        return Object.create(null);
    }
    function addListener(table, type, listener) {
        if (typeof listener !== 'function' && (listener === null || typeof listener !== 'object')) return;
        type = String(type);
        var list = table[type] || (table[type] = []);
        if (list.indexOf(listener) < 0) list.push(listener);
    }
    function removeListener(table, type, listener) {
        var list = table[String(type)];
        if (!list) return;
        var index = list.indexOf(listener);
        if (index >= 0) list.splice(index, 1);
    }
    function makeEvent(type, target) {
        var nothing = function () {};
        return {
            type: type, target: target, currentTarget: target, bubbles: false, cancelable: false,
            defaultPrevented: false, preventDefault: nothing, stopPropagation: nothing,
            stopImmediatePropagation: nothing
        };
    }
    function invoke(listener, target, event) {
        try {
            if (typeof listener === 'function') {
                listener.call(target, event);
            } else if (listener !== null && typeof listener === 'object' && typeof listener.handleEvent === 'function') {
                listener.handleEvent(event);
            }
        } catch (error) {
            report(error);
        }
    }
    // Gives `target` its addEventListener and removeEventListener, over its own table of listeners.
    function listenable(target) {
        var table = listenerTable();
        define(target, 'addEventListener', function addEventListener(type, listener) {
            addListener(table, type, listener);
        });
        define(target, 'removeEventListener', function removeEventListener(type, listener) {
            removeListener(table, type, listener);
        });
        return table;
    }
    // One listener's error is reported and the others still run.
    function dispatch(table, target, event, handlerName) {
        if (handlerName) {
            var handler = null;
            try {
                handler = target[handlerName];
            } catch (error) {
                report(error);
            }
            if (typeof handler === 'function') invoke(handler, target, event);
        }
        var list = table[event.type];
        list = list ? list.slice() : [];
        for (var i = 0; i < list.length; i++) invoke(list[i], target, event);
    }

    // ---- window ----
    fixed(global, 'window', global);
    define(global, 'self', global);
    define(global, 'onload', null);
    var windowListeners = listenable(global);
    // No windows are opened automatically: the page gets what a blocked pop-up gives.
    define(global, 'open', function open() { return null; });
    replaceable(global, 'innerWidth', function () { return native.viewportWidth(); });
    replaceable(global, 'innerHeight', function () { return native.viewportHeight(); });
    var screen = {};
    defineProperty(screen, 'width', { get: function () { return native.screenWidth(); }, enumerable: true });
    defineProperty(screen, 'height', { get: function () { return native.screenHeight(); }, enumerable: true });
    replaceable(global, 'screen', function () { return screen; });

    // ---- document ----
    var readyState = 'loading';
    var document = {};
    defineProperty(document, 'readyState', { get: function () { return readyState; }, enumerable: true });
    define(document, 'onreadystatechange', null);
    define(document, 'defaultView', global);
    var documentListeners = listenable(document);
    fixed(global, 'document', document);

    function setReadyState(state) {
        readyState = state;
        dispatch(documentListeners, document, makeEvent('readystatechange', document), 'onreadystatechange');
        if (state === 'interactive') {
            var loaded = makeEvent('DOMContentLoaded', document);
            dispatch(documentListeners, document, loaded);
            dispatch(windowListeners, global, loaded);
        } else if (state === 'complete') {
            dispatch(windowListeners, global, makeEvent('load', global), 'onload');
        }
    }

    // ---- console ----
    function consoleText(value) {
        if (typeof value === 'string') return value;
        try {
            if (value !== null && typeof value === 'object') {
                var json = stringify(value);
                if (typeof json === 'string') return json;
            }
            return String(value);
        } catch (error) {
            return objectToString.call(value);
        }
    }
    var consoleObject = {};
    ['log', 'info', 'warn', 'error', 'debug'].forEach(function (name, level) {
        define(consoleObject, name, function () {
            var parts = [];
            for (var i = 0; i < arguments.length; i++) parts.push(consoleText(arguments[i]));
            native.console(level, parts.join(' '));
        });
    });
    define(global, 'console', consoleObject);

    // ---- timers: delays in milliseconds on the host's clock, clamped as browsers clamp nested timers ----
    var timers = Object.create(null);
    var nextTimerId = 1;
    var nesting = 0;
    function timerDelay(delay, level) {
        var ms = Number(delay);
        if (!(ms > 0)) ms = 0;
        if (ms > 2147483647) ms = 2147483647;
        if (level > 5 && ms < 4) ms = 4;
        return ms;
    }
    function startTimer(callback, delay, args, repeat) {
        var id = nextTimerId++;
        var timer = { callback: callback, args: args, delay: delay, repeat: repeat, level: nesting + 1 };
        timers[id] = timer;
        native.setTimer(id, timerDelay(delay, timer.level));
        return id;
    }
    function stopTimer(id) {
        id = Number(id);
        if (timers[id]) {
            delete timers[id];
            native.clearTimer(id);
        }
    }
    define(global, 'setTimeout', function setTimeout(callback, delay) {
        return startTimer(callback, delay, slice.call(arguments, 2), false);
    });
    define(global, 'setInterval', function setInterval(callback, delay) {
        return startTimer(callback, delay, slice.call(arguments, 2), true);
    });
    define(global, 'clearTimeout', function clearTimeout(id) { stopTimer(id); });
    define(global, 'clearInterval', function clearInterval(id) { stopTimer(id); });
    function fireTimer(id) {
        var timer = timers[id];
        if (!timer) return;
        if (!timer.repeat) delete timers[id];
        var outer = nesting;
        nesting = timer.level;
        try {
            if (typeof timer.callback === 'function') {
                timer.callback.apply(global, timer.args);
            } else {
                indirectEval(String(timer.callback));
            }
        } catch (error) {
            report(error);
        } finally {
            nesting = outer;
        }
        if (timer.repeat && timers[id] === timer) {
            timer.level++;
            native.setTimer(id, timerDelay(timer.delay, timer.level));
        }
    }

    // ---- messages to the app ----
    var messageHandlers = {};
    var webkit = {};
    fixed(webkit, 'messageHandlers', messageHandlers);
    fixed(global, 'webkit', webkit);
    function post(name, body) {
        var json = stringify(body);
        if (typeof json !== 'string') json = 'null';
        var failure = native.post(name, json);
        if (failure) throw new TypeError(failure);
    }
    function addHandler(name) {
        var handler = {};
        fixed(handler, 'postMessage', function postMessage(body) { post(name, body); });
        defineProperty(messageHandlers, name, { value: handler, writable: false, enumerable: true, configurable: true });
    }
    function removeHandler(name) {
        delete messageHandlers[name];
    }

    // The value handed back for an evaluated script, as JSON text; null when it cannot be handed back.
    function resultJson(value) {
        if (typeof value === 'function' || typeof value === 'symbol') return null;
        if (value === undefined) return 'null';
        var json;
        try {
            json = stringify(value);
        } catch (error) {
            return null;
        }
        return typeof json === 'string' ? json : 'null';
    }

    // Engine internals (finalizers, coroutines, heap inspection) are not part of a page.
    delete global.Duktape;

    return {
        resultJson: resultJson, fireTimer: fireTimer, setReadyState: setReadyState,
        addHandler: addHandler, removeHandler: removeHandler, describe: describe
    };
})JS";

}  // namespace

// The view points into a string literal, so it stays valid for the whole run. Evaluating the text
// only yields the function; nothing is installed until it is called. Afterwards the host must move
// the page on: setReadyState('interactive') sends DOMContentLoaded to document and then window,
// and 'complete' sends load. An interval is set again by fireTimer after its callback, unless the
// callback cleared it. Its level rises each time: setInterval(f, 1) from top-level code waits 1 ms
// five times, at levels 1 to 5, then 4 ms from level 6 on. A non-empty string returned by
// native.post reaches the page as a TypeError.
std::string_view pagePreludeSource() { return source; }

}  // namespace qor::platform::web
