// The player's window around every page: title bar with the close control,
// status bar, message boxes, the Yes/No question, the save dialog, the live
// timer and the reload when the player shows a page by itself.
(() => {
  'use strict';
  if (window.nimbrelHost) return;
  window.nimbrelHost = true;

  const meta = document.querySelector('meta[name="nimbrel-page"]');
  const serial = meta ? meta.content : '0';
  const caption = 'Nimbrel';
  // The page names where the test taker is; a page without a title gets the player's name.
  if (!document.title.trim()) document.title = caption;

  const make = (tag, props, parent) => {
    const e = Object.assign(document.createElement(tag), props || {});
    if (parent) parent.appendChild(e);
    return e;
  };

  // As in the player's own viewer: the page's text cannot be selected or copied
  // (fields still can), and links are not underlined.
  make('style', {
    textContent: `
html{-webkit-user-select:none;user-select:none}
input,textarea{-webkit-user-select:text;user-select:text}
a{text-decoration:none}
#nimbrel-titlebar{position:fixed;top:0;left:0;right:0;height:28px;z-index:2147483000;
 display:flex;align-items:center;justify-content:space-between;padding:0 0 0 10px;
 background:#2b4a78;color:#fff;font:bold 13px Tahoma,Verdana,sans-serif;user-select:none}
#nimbrel-close{height:28px;width:44px;border:0;background:transparent;color:#fff;font:18px sans-serif;cursor:pointer}
#nimbrel-close:hover{background:#c42b1c}
#nimbrel-statusbar{position:fixed;bottom:0;left:0;right:0;height:19px;z-index:2147483000;
 background:#ece9e2;border-top:1px solid #b9b6ae}
#nimbrel-overlay{position:fixed;inset:0;z-index:2147483001;background:rgba(0,0,0,.25);
 display:none;align-items:center;justify-content:center}
.nimbrel-dialog{min-width:300px;max-width:520px;background:#f4f4f4;border:1px solid #555;
 box-shadow:0 4px 18px rgba(0,0,0,.35);font:13px Tahoma,Verdana,sans-serif;color:#000}
.nimbrel-dialog h1{margin:0;padding:5px 10px;background:#2b4a78;color:#fff;font:bold 13px Tahoma,Verdana,sans-serif}
.nimbrel-dialog p{margin:16px 14px;white-space:pre-wrap}
.nimbrel-dialog.warning p::before{content:"\\26A0  ";color:#c08000}
.nimbrel-dialog.question p::before{content:"?  ";color:#2b4a78;font-weight:bold}
.nimbrel-dialog.error p::before{content:"\\2716  ";color:#c42b1c}
.nimbrel-dialog input{display:block;box-sizing:border-box;width:calc(100% - 28px);margin:0 14px 12px}
.nimbrel-dialog .buttons{text-align:right;padding:0 10px 10px}
.nimbrel-dialog button{min-width:75px;margin-left:6px}
#nimbrel-closed{position:fixed;inset:0;z-index:2147483002;background:#fff;display:flex;
 align-items:center;justify-content:center;font:15px Tahoma,Verdana,sans-serif}`,
  }, document.head || document.documentElement);

  const body = document.body || make('body', {}, document.documentElement);
  const bar = make('div', { id: 'nimbrel-titlebar' }, body);
  make('span', { id: 'nimbrel-caption', textContent: caption }, bar);
  const closeButton = make('button', { id: 'nimbrel-close', type: 'button', title: 'Close', textContent: '\u00D7' }, bar);
  make('div', { id: 'nimbrel-statusbar' }, body);
  body.style.paddingTop = '28px';
  body.style.paddingBottom = '19px';
  const overlay = make('div', { id: 'nimbrel-overlay' }, body);

  const post = (path, fields) => fetch(path, {
    method: 'POST',
    headers: { 'Content-Type': 'application/x-www-form-urlencoded' },
    body: new URLSearchParams(fields),
    credentials: 'same-origin',
  }).catch(() => {});

  // Open dialogs by id; the newest one is shown on top.
  const dialogs = new Map();
  const refresh = () => { overlay.style.display = dialogs.size ? 'flex' : 'none'; };
  const remove = (id) => {
    const d = dialogs.get(id);
    if (d) { d.remove(); dialogs.delete(id); refresh(); }
  };
  const answer = (id, fields) => { remove(id); post('/host/answer', Object.assign({ id }, fields)); };

  const openDialog = (event, data) => {
    const id = String(data.id);
    if (dialogs.has(id)) return;
    const kind = event === 'message' ? data.kind : event === 'ask' ? data.icon : 'save';
    const box = make('div', { className: 'nimbrel-dialog ' + kind, role: 'dialog' }, overlay);
    box.dataset.id = id;
    box.setAttribute('aria-modal', 'true');
    make('h1', { textContent: data.caption || caption }, box);
    let field = null;
    if (event === 'save') {
      make('p', { textContent: 'Save as (' + (data.filter || '').split('|')[0] + '):' }, box);
      field = make('input', { type: 'text', className: 'nimbrel-path', spellcheck: false }, box);
      field.value = (data.folder || '').replace(/\/+$/, '') + '/' + (data.name || '');
    } else {
      make('p', { textContent: (data.text || '').replace(/\r\n/g, '\n') }, box);
    }
    const buttons = make('div', { className: 'buttons' }, box);
    const button = (label, name, fields) => {
      const b = make('button', { type: 'button', textContent: label, className: 'nimbrel-' + name }, buttons);
      b.addEventListener('click', () => answer(id, fields()));
      return b;
    };
    let first;
    if (event === 'ask') {
      first = button('Yes', 'yes', () => ({ answer: 'yes' }));
      button('No', 'no', () => ({ answer: 'no' }));
    } else if (event === 'save') {
      button('Save', 'save', () => ({ answer: 'save', path: field.value }));
      button('Cancel', 'cancel', () => ({ answer: 'cancel' }));
      field.addEventListener('keydown', (e) => {
        if (e.key === 'Enter') answer(id, { answer: 'save', path: field.value });
        if (e.key === 'Escape') answer(id, { answer: 'cancel' });
      });
      first = field;
    } else {
      first = button('OK', 'ok', () => ({ answer: 'ok' }));
    }
    dialogs.set(id, box);
    refresh();
    first.focus();
  };

  // The live timer: the image the player replaced by id is fetched anew.
  const replaceImage = (data) => {
    const img = document.getElementById(data.id);
    if (!img || img.tagName !== 'IMG') return;
    if (!img.dataset.nimbrelSrc) img.dataset.nimbrelSrc = img.getAttribute('src') || '';
    const url = new URL(img.dataset.nimbrelSrc, location.href);
    const base = url.origin === location.origin && url.pathname.startsWith('/res/sys/')
      ? url.pathname : '/res/sys/image';
    img.src = base + '?id=' + encodeURIComponent(data.id) + '&n=' + encodeURIComponent(data.n);
  };

  let closed = false;
  const showClosed = () => {
    if (closed) return;
    closed = true;
    events.close();
    make('div', { id: 'nimbrel-closed', textContent: 'Nimbrel has ended. You can close this tab.' }, body);
    window.close();
  };

  const handlers = {
    page: (d) => { if (String(d.serial) !== serial) location.replace('/view'); },
    timer: replaceImage,
    message: (d) => openDialog('message', d),
    ask: (d) => openDialog('ask', d),
    save: (d) => openDialog('save', d),
    answered: (d) => remove(String(d.id)),
    closed: showClosed,
  };
  let events = null;
  const listen = () => {
    if (closed) return;
    if (events) events.close();
    events = new EventSource('/events');
    for (const [name, handler] of Object.entries(handlers)) {
      events.addEventListener(name, (e) => {
        let data = {};
        try { data = JSON.parse(e.data); } catch (err) { return; }
        handler(data);
      });
    }
  };
  listen();
  // A navigation that begins ends the stream, so that its connection serves the next page. One
  // that is stopped (Esc, the stop button) leaves this page in place: it listens again, and so
  // follows the clock, a page shown meanwhile and the dialogs. So does a page shown from the cache.
  let relisten = 0;
  window.addEventListener('beforeunload', () => {
    events.close();
    clearTimeout(relisten);
    relisten = setTimeout(listen, 1000);
  });
  window.addEventListener('pagehide', () => {
    clearTimeout(relisten);
    events.close();
  });
  window.addEventListener('pageshow', (e) => { if (e.persisted) listen(); });

  closeButton.addEventListener('click', () => {
    const maximized = window.outerWidth >= screen.availWidth && window.outerHeight >= screen.availHeight;
    post('/host/close', {
      left: Math.round(window.screenX), top: Math.round(window.screenY),
      width: Math.round(window.outerWidth), height: Math.round(window.outerHeight),
      maximized: maximized ? '1' : '0',
    });
  });

  // A submission that brings no new page (a refused registration) must leave the page as it
  // was, typed values included; the browser reloads the page after the post, so they are
  // kept for that one load of the same page and put back.
  const keptKey = 'nimbrel-form';
  let kept = null;
  try {
    kept = JSON.parse(sessionStorage.getItem(keptKey) || 'null');
    sessionStorage.removeItem(keptKey);
  } catch (err) { kept = null; }
  if (kept && kept.serial === serial && document.forms[kept.form]) {
    const elements = document.forms[kept.form].elements;
    kept.fields.forEach((f, i) => {
      const e = elements[i];
      if (!e || e.name !== f.name || e.type !== f.type) return;
      if (e.type === 'checkbox' || e.type === 'radio') e.checked = f.checked;
      else if (e.type !== 'submit' && e.type !== 'button' && e.type !== 'hidden') e.value = f.value;
    });
  }
  document.addEventListener('submit', (e) => {
    const form = e.target;
    const index = Array.prototype.indexOf.call(document.forms, form);
    if (index < 0) return;
    const fields = Array.from(form.elements, (el) => ({
      name: el.name, type: el.type, value: el.value, checked: !!el.checked,
    }));
    try {
      sessionStorage.setItem(keptKey, JSON.stringify({ serial, form: index, fields }));
    } catch (err) { /* storage off: the page comes back empty */ }
  });

  // Links that leave the player go to the player, which opens them outside.
  document.addEventListener('click', (e) => {
    const a = e.target instanceof Element ? e.target.closest('a[href]') : null;
    if (!a || e.defaultPrevented) return;
    let url;
    try { url = new URL(a.href, location.href); } catch (err) { return; }
    if (url.origin === location.origin) return;
    e.preventDefault();
    post('/host/link', { serial, target: a.getAttribute('href') });
  });
})();
