// Runs the settings page's script (extracted from a page head) in node with a
// small stand-in for the browser: elements by id, a recording XMLHttpRequest,
// alerts, and timers that the cases call by hand.
//
//   node widget_script_harness.js SCRIPT.js cases        runs the behaviour cases
//   node widget_script_harness.js SCRIPT.js eval E.js ... prints the HTML that
//                                                         each expression
//                                                         writes, each followed
//                                                         by a line "----"
//   node widget_script_harness.js SCRIPT.js pages A.js ... runs each page body's
//                                                         statements in a fresh
//                                                         page; prints each
//                                                         file's box count
'use strict';
const fs = require('fs');
const vm = require('vm');

const script = fs.readFileSync(process.argv[2], 'latin1');

function browser() {
    const elements = {};
    const requests = [];
    const alerts = [];
    const page = {elements, requests, alerts, written: ''};
    page.element = function (id, width) {
        elements[id] = {id, innerHTML: '', className: '', src: '', style: {}, value: '',
                        offsetWidth: width || 0, offsetLeft: 0, offsetParent: null};
        return elements[id];
    };
    function XMLHttpRequest() {
        this.readyState = 0;
        this.headers = {};
        this.open = (method, url) => { this.method = method; this.url = url; };
        this.setRequestHeader = (name, value) => { this.headers[name] = value; };
        this.send = () => { requests.push(this); };
        this.answer = (status, text) => {
            this.readyState = 4;
            this.status = status;
            this.responseText = text;
            this.onreadystatechange();
        };
    }
    const context = {
        document: {getElementById: id => elements[id] || null, write: text => { page.written += text; }},
        alert: text => alerts.push(text),
        setInterval: () => 0,
        XMLHttpRequest, escape, unescape,
    };
    context.window = context;
    vm.createContext(context);
    vm.runInContext(script, context);
    page.js = context;
    return page;
}

const failures = [];
function check(name, condition, detail) {
    if (!condition) failures.push(name + (detail === undefined ? '' : ': ' + JSON.stringify(detail)));
}

const cases = {
    'two clicks in one tick post one request'() {
        const p = browser();
        p.js.clck(12, 1);
        p.js.clck(13, 0);
        p.js.tick();
        check('one request', p.requests.length === 1, p.requests.length);
        check('both pairs', p.requests[0].url === '/12=1&13=0', p.requests[0].url);
        check('posted', p.requests[0].method === 'POST');
        check('marked as the pages\' own change', p.requests[0].headers['X-Aurivox-Change'] === '1',
              p.requests[0].headers);
        p.js.tick();
        check('nothing more while waiting', p.requests.length === 1);
    },
    'a pair that would reach 4096 characters starts a new batch'() {
        const p = browser();
        const long = 'x'.repeat(4090);
        p.js.clck(1, long);
        p.js.clck(2, 'y');
        check('first batch posted alone', p.requests.length === 1 && p.requests[0].url === '/1=' + long);
        check('pair starts the new batch', p.js.url_cat === '2=y', p.js.url_cat);
    },
    'a 257th pair starts a new batch'() {
        const p = browser();
        for (let k = 0; k < 257; k++) p.js.clck(k, 1);
        check('256 pairs posted', p.requests.length === 1 && p.requests[0].url.split('&').length === 256,
              p.requests.length && p.requests[0].url.split('&').length);
        check('the last starts the next batch', p.js.url_cat === '256=1', p.js.url_cat);
    },
    'changes wait for the reply and go out on the next tick'() {
        const p = browser();
        p.js.clck(5, 1);
        p.js.tick();
        p.js.clck(6, 0);
        p.js.clck(7, 1);
        p.js.tick();
        check('one request while waiting', p.requests.length === 1);
        p.requests[0].answer(200, '');
        p.js.tick();
        check('second request after the reply', p.requests.length === 2 && p.requests[1].url === '/6=0&7=1',
              p.requests.map(r => r.url));
    },
    'a full batch is kept while a request waits'() {
        const p = browser();
        p.js.clck(1, 'a');
        p.js.tick();
        const long = 'x'.repeat(4090);
        p.js.clck(2, long);
        p.js.clck(3, 'b');
        p.requests[0].answer(500, 'ignored');
        p.js.tick();
        p.requests[1].answer(200, '');
        p.js.tick();
        check('both batches posted in order', p.requests.length === 3 && p.requests[1].url === '/2=' + long &&
              p.requests[2].url === '/3=b', p.requests.map(r => r.url.slice(0, 12)));
    },
    'a failing reply text clears the waiting flag'() {
        const p = browser();
        p.js.clck(1, 1);
        p.js.tick();
        p.element('content_9');
        try { p.requests[0].answer(200, '9|1|1|panel2|no_such_function()'); } catch (e) { /* the browser logs it */ }
        check('waiting cleared', p.js.url_request_waiting === false);
    },
    'change records'() {
        const p = browser();
        p.js.updateAll('');
        check('empty reply changes nothing', p.alerts.length === 0);
        p.js.updateAll('1|2|3|4|5|6');
        check('six parts raise the alert', p.alerts.length === 1 &&
              p.alerts[0] === 'Bad number of strings received - aborting - 1|2|3|4|5|6', p.alerts);
        const external = p.element('external_40');
        const bg = p.element('bg_40');
        bg.src = 'http://host/image/web__widget_on.png';
        p.js.updateAll('40|0|0||');
        check('type 0 disables', external.className === 'disabled');
        check('button picture follows', bg.src === '/image/web__widget_on-disabled.png', bg.src);
        const content = p.element('content_40');
        p.js.updateAll('40|1|1|off|WidgetButton(40, 1)');
        check('type 1 rebuilds', content.innerHTML.indexOf('clck(40, 1)') >= 0, content.innerHTML);
        check('style sets the picture', bg.src === '/image/web__widget_off.png', bg.src);
        check('enabled again', external.className === 'enabled');
        const text = p.element('text_41');
        p.element('external_41');
        p.js.updateAll("41|1|2|panel2|function f() {return '50 %25 %7C x';} f();");
        check('type 2 replaces the value text', text.innerHTML === '50 % | x', text.innerHTML);
    },
    'dragging maps the pointer over the middle 90 percent'() {
        const p = browser();
        p.element('slider_7', 100);
        p.element('sliderbar_7');
        p.js.v[7] = 0.3;
        p.js.mouse_down({which: 1}, 7);
        for (const [x, expected] of [[5, 0], [4, 0], [95, 1], [99, 1], [50, 0.5]]) {
            p.js.slider_drag({offsetX: x}, 7);
            check('x ' + x, Math.abs(p.js.v[7] - expected) < 1e-9, p.js.v[7]);
        }
        check('bar follows', p.elements.sliderbar_7.style.width === '50%', p.elements.sliderbar_7.style.width);
        check('every step queued', p.js.url_cat === '7=0&7=0&7=1&7=1&7=0.5', p.js.url_cat);
        p.js.mouse_up();
        p.js.slider_drag({offsetX: 95}, 7);
        check('no drag after release', p.js.v[7] === 0.5);
    },
    'right button steps at once, after 750 ms and then every tick'() {
        const p = browser();
        p.element('slider_8', 100);
        p.element('sliderbar_8');
        p.js.v[8] = 0.5;
        p.js.v_step[8] = 0.1;
        p.js.mouse_down({which: 3, offsetX: 30}, 8);
        check('first step at once', Math.abs(p.js.v[8] - 0.4) < 1e-9 && p.js.url_cat === '8=0.4', p.js.url_cat);
        for (let t = 0; t < 24; ++t) p.js.tick2();
        check('none before 25 ticks', Math.abs(p.js.v[8] - 0.4) < 1e-9, p.js.v[8]);
        p.js.tick2();
        check('second step at 25 ticks', Math.abs(p.js.v[8] - 0.3) < 1e-9, p.js.v[8]);
        p.js.tick2();
        check('then every tick', Math.abs(p.js.v[8] - 0.2) < 1e-9, p.js.v[8]);
        for (let t = 0; t < 10; ++t) p.js.tick2();
        check('stops at 0', p.js.v[8] === 0, p.js.v[8]);
        p.js.mouse_up();
    },
    'section open and close'() {
        const p = browser();
        const opened = p.element('hr-open-3');
        const closed = p.element('hr-closed-3');
        const button = p.element('img_hropen_3');
        p.js.clck_openclose(3);
        check('first click closes', opened.style.visibility === 'hidden' && closed.style.visibility === 'visible');
        check('closed picture', button.src === '/image/web__widget_closed.png', button.src);
        p.js.clck_openclose(3);
        check('second click opens', opened.style.visibility === 'visible' && closed.style.visibility === 'hidden');
    },
    'resizing queues nothing'() {
        const p = browser();
        p.element('sliderbar_4');
        p.js.v[4] = 0.25;
        p.js.slider_place_all();
        check('bar drawn', p.elements.sliderbar_4.style.width === '25%');
        check('nothing queued', p.js.url_cat === '');
    },
    'text fields and lists queue their escaped value'() {
        const p = browser();
        p.element('slider_2218').value = 'A&B=C%';
        p.js.clck_slider(2218);
        check('escaped', p.js.url_cat === '2218=A%26B%3DC%25', p.js.url_cat);
    },
};

if (process.argv[3] === 'eval') {
    for (const file of process.argv.slice(4)) {
        const p = browser();
        p.js.document.write(vm.runInContext(fs.readFileSync(file, 'latin1'), p.js));
        process.stdout.write(p.written + '\n----\n');
    }
    process.exit(0);
}

if (process.argv[3] === 'pages') {
    let status = 0;
    for (const file of process.argv.slice(4)) {
        const p = browser();
        try {
            vm.runInContext(fs.readFileSync(file, 'latin1'), p.js);
            const boxes = p.written.split('id="external_').length - 1;
            const broken = /undefined|NaN/.test(p.written);
            console.log(file + ' ' + boxes + (broken ? ' BROKEN' : ''));
            if (broken) status = 1;
        } catch (e) {
            console.log(file + ' ERROR ' + e);
            status = 1;
        }
    }
    process.exit(status);
}

for (const name of Object.keys(cases)) {
    try {
        cases[name]();
    } catch (e) {
        failures.push(name + ': threw ' + e);
    }
}
if (failures.length > 0) {
    console.log(failures.join('\n'));
    process.exit(1);
}
console.log(Object.keys(cases).length + ' cases passed');
