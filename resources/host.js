// The player's window around every page: a slim header with the close control,
// the message boxes, the Yes/No question and the save dialog (modal dialogs in
// Russian, as the desktop would show them), the live timer with its text
// countdown, and the reload when the player shows a page by itself.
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
#nimbrel-titlebar{display:flex;align-items:center;justify-content:space-between;gap:.5rem;
 min-height:44px;padding:0 0 0 10px;background:#22406B;color:#fff;font:bold 1rem/1.3 Verdana,sans-serif}
#nimbrel-caption{flex:none}
#nimbrel-status{flex:1 1 auto;min-width:0;margin:0;font-weight:normal;overflow-wrap:anywhere}
#nimbrel-close{flex:none;height:44px;width:44px;border:0;background:transparent;color:#fff;font:1.5rem/1 sans-serif;cursor:pointer}
#nimbrel-close:hover{background:#B3261E}
#nimbrel-close:focus-visible{outline:3px solid #FFDD00;outline-offset:-3px}
.nimbrel-refused{display:inline-block;margin:.125rem .5rem;color:#A4161A;font-weight:bold}
[aria-invalid="true"]{border-color:#A4161A!important}
.nimbrel-dialog{width:min(32rem,calc(100vw - 1rem));max-height:calc(100vh - 1rem);padding:0;border:1px solid #333;
 border-radius:6px;background:#F4F4F4;color:#000;box-shadow:0 4px 18px rgba(0,0,0,.35);font:1rem/1.5 Verdana,sans-serif}
.nimbrel-dialog::backdrop{background:rgba(0,0,0,.4)}
.nimbrel-dialog h2{margin:0;padding:.5rem .75rem;background:#22406B;color:#fff;font:bold 1rem/1.4 Verdana,sans-serif}
.nimbrel-dialog p{margin:1rem .875rem;white-space:pre-wrap;overflow-wrap:anywhere}
.nimbrel-dialog.warning p::before{content:"\\26A0\\FE0E  ";color:#7A4F00}
.nimbrel-dialog.question p::before{content:"?  ";color:#22406B;font-weight:bold}
.nimbrel-dialog.error p::before{content:"\\2716  ";color:#B3261E}
.nimbrel-dialog label{display:block;margin:1rem .875rem .25rem}
.nimbrel-dialog input{display:block;box-sizing:border-box;width:calc(100% - 1.75rem);min-height:44px;margin:0 .875rem .75rem;
 padding:.25rem .5rem;font:inherit;border:2px solid #4A5A75;border-radius:4px}
.nimbrel-dialog .buttons{display:flex;flex-wrap:wrap;justify-content:flex-end;gap:.5rem;padding:0 .75rem .75rem}
.nimbrel-dialog button{min-width:6rem;min-height:44px;padding:.25rem 1rem;font:inherit;color:#000;background:#E1E1E1;
 border:2px solid #5A5A5A;border-radius:4px;cursor:pointer}
.nimbrel-dialog button:hover{background:#CFCFCF}
.nimbrel-dialog :focus,.nimbrel-dialog :focus-visible{outline:3px solid #0B0C0C;outline-offset:0;box-shadow:0 0 0 6px #FFDD00}
#nimbrel-closed{min-height:100vh;margin:0;padding:2rem 1rem;background:#fff;color:#000;font:1.125rem/1.5 Verdana,sans-serif;
 display:flex;flex-direction:column;align-items:center;justify-content:center;text-align:center}
#nimbrel-closed h1{font-size:1.5rem;margin:0 0 .5rem}`,
  }, document.head || document.documentElement);

  const body = document.body || make('body', {}, document.documentElement);
  // The window's frame as a slim header at the top of the page; it scrolls with it, so it
  // never covers the page.
  const bar = make('header', { id: 'nimbrel-titlebar' });
  body.insertBefore(bar, body.firstChild);
  make('span', { id: 'nimbrel-caption', textContent: caption }, bar);
  // The player's notices (where the results were saved), said politely as they come.
  const status = make('p', { id: 'nimbrel-status' }, bar);
  status.setAttribute('role', 'status');
  const closeButton = make('button', {
    id: 'nimbrel-close', type: 'button', title: 'Закрыть', textContent: '\u00D7',
  }, bar);
  closeButton.setAttribute('aria-label', 'Закрыть');

  const post = (path, fields) => fetch(path, {
    method: 'POST',
    headers: { 'Content-Type': 'application/x-www-form-urlencoded' },
    body: new URLSearchParams(fields),
    credentials: 'same-origin',
  }).catch(() => {});

  // Open dialogs by id; the newest one is on top. Focus goes back where it was when the
  // last one closes.
  const dialogs = new Map();
  let focusBefore = null;
  const restoreFocus = () => {
    const back = focusBefore && focusBefore.isConnected ? focusBefore
      : document.querySelector('[autofocus]');
    focusBefore = null;
    if (back && typeof back.focus === 'function') back.focus();
  };
  const remove = (id) => {
    const d = dialogs.get(id);
    if (!d) return;
    dialogs.delete(id);
    if (d.open) d.close();
    d.remove();
    if (!dialogs.size) restoreFocus();
  };
  const answer = (id, fields) => { remove(id); post('/host/answer', Object.assign({ id }, fields)); };

  // The dialog's own caption names it; the window's name alone would say nothing.
  const kCaptions = {
    warning: 'Предупреждение', question: 'Вопрос', error: 'Ошибка', info: 'Сообщение', save: 'Сохранить как',
  };

  const openDialog = (event, data) => {
    const id = String(data.id);
    if (dialogs.has(id)) return;
    if (!dialogs.size) {
      const active = document.activeElement;
      focusBefore = active && active !== document.body ? active : null;
    }
    const kind = event === 'message' ? data.kind : event === 'ask' ? data.icon : 'save';
    const box = make('dialog', { className: 'nimbrel-dialog ' + kind }, body);
    box.dataset.id = id;
    const titleId = `nimbrel-dialog-${id}-title`;
    const textId = `nimbrel-dialog-${id}-text`;
    box.setAttribute('aria-labelledby', titleId);
    make('h2', { id: titleId, textContent: kCaptions[kind] || caption }, box);
    let field = null;
    if (event === 'save') {
      const fieldId = `nimbrel-dialog-${id}-path`;
      make('label', {
        htmlFor: fieldId, textContent: `Имя файла (${(data.filter || '').split('|')[0]}):`,
      }, box);
      field = make('input', {
        type: 'text', id: fieldId, className: 'nimbrel-path', spellcheck: false, autocomplete: 'off',
      }, box);
      field.value = (data.folder || '').replace(/\/+$/, '') + '/' + (data.name || '');
    } else {
      make('p', { id: textId, textContent: (data.text || '').replace(/\r\n/g, '\n') }, box);
      box.setAttribute('aria-describedby', textId);
    }
    const buttons = make('div', { className: 'buttons' }, box);
    const button = (label, name, fields) => {
      const b = make('button', { type: 'button', textContent: label, className: 'nimbrel-' + name }, buttons);
      b.addEventListener('click', () => answer(id, fields()));
      return b;
    };
    // What Escape answers (none: Escape does nothing) and what has the focus first: a
    // question that would end the test starts on No, one about unsaved results on Yes.
    let first;
    let onEscape = null;
    if (event === 'ask') {
      const yes = button('Да', 'yes', () => ({ answer: 'yes' }));
      const no = button('Нет', 'no', () => ({ answer: 'no' }));
      if (kind === 'warning') {
        first = no;
        onEscape = { answer: 'no' };
      } else {
        first = yes;
      }
    } else if (event === 'save') {
      button('Сохранить', 'save', () => ({ answer: 'save', path: field.value }));
      button('Отмена', 'cancel', () => ({ answer: 'cancel' }));
      field.addEventListener('keydown', (e) => {
        if (e.key === 'Enter') {
          e.preventDefault();
          answer(id, { answer: 'save', path: field.value });
        }
      });
      onEscape = { answer: 'cancel' };
      first = field;
    } else {
      first = button('ОК', 'ok', () => ({ answer: 'ok' }));
      onEscape = { answer: 'ok' };
    }
    box.addEventListener('cancel', (e) => {
      e.preventDefault();
      if (onEscape && dialogs.get(id) === box) answer(id, onEscape);
    });
    dialogs.set(id, box);
    box.showModal();
    first.focus();
    if (field) field.setSelectionRange(field.value.length, field.value.length);
  };

  // The text countdown: the player's clock gives the time left each second. It is said aloud
  // (politely) once when five minutes are left and once at one minute, and turns to the
  // warning look in the last minute.
  const kNotices = [300, 60];
  const noticeKey = 'nimbrel-notices';
  const noticed = (() => {
    try { return new Set(JSON.parse(sessionStorage.getItem(noticeKey) || '[]')); } catch (err) { return new Set(); }
  })();
  const showTimeLeft = (data) => {
    const left = Number(data.left);
    const shown = document.getElementById('time-left');
    if (shown) {
      shown.textContent = data.text;
      shown.classList.toggle('nb-warn', left <= 60);
    }
    const due = kNotices.filter((t) => left <= t && left > 0 && !noticed.has(t));
    if (!due.length) return;
    due.forEach((t) => noticed.add(t));
    try { sessionStorage.setItem(noticeKey, JSON.stringify([...noticed])); } catch (err) { /* off */ }
    const note = document.getElementById('time-note');
    if (note) note.textContent = `Осталось времени: ${data.text}`;
  };

  // An answer the player would not take (an empty blank, text that is not a number) is
  // caught before the page is sent: the reason stands next to the field, the typed text
  // stays and the field has the focus. In the mode "list" only the numbers are checked, since
  // the questions left empty are simply asked again there.
  const numberText = (separator) => {
    const dot = separator === ',' ? ',' : '\\.';
    return new RegExp(`^\\s*[+-]?\\d+(${dot}\\d+)?([eE][+-]?\\d+)?\\s*$`);
  };
  const refusal = (field, listMode) => {
    const value = field.value;
    if (field.tagName === 'SELECT') return listMode || value.trim() ? '' : 'Выберите ответ.';
    if (field.type !== 'text') return '';
    if (!value.trim()) return listMode ? '' : 'Введите ответ.';
    if (field.dataset.decimal !== undefined && !numberText(field.dataset.decimal).test(value)) {
      return `Введите число, например 12 или 3${field.dataset.decimal || '.'}5.`;
    }
    return '';
  };
  const clearRefusal = (field) => {
    const note = document.getElementById(`${field.id}-refused`);
    if (note) note.remove();
    field.removeAttribute('aria-invalid');
    field.removeAttribute('aria-describedby');
  };
  document.addEventListener('submit', (e) => {
    const form = e.target;
    if (!e.submitter || e.submitter.name !== 'CMD/NEXT') return;
    const listMode = form.dataset.enter === 'next';
    let first = null;
    for (const field of form.querySelectorAll('input[name^="ANSW/"], select[name^="ANSW/"]')) {
      clearRefusal(field);
      const why = refusal(field, listMode);
      if (!why || !field.id) continue;
      const note = make('span', { id: `${field.id}-refused`, className: 'nimbrel-refused', textContent: why });
      field.after(note);
      field.setAttribute('aria-invalid', 'true');
      field.setAttribute('aria-describedby', note.id);
      first = first || field;
    }
    if (!first) return;
    e.preventDefault();
    e.stopImmediatePropagation();
    first.focus();
  }, true);
  document.addEventListener('input', (e) => {
    if (e.target instanceof Element && e.target.getAttribute('aria-invalid') === 'true') clearRefusal(e.target);
  });

  // In the mode "list" Enter in a blank moves on to the next field (the last one's next is
  // the answer button) instead of sending the whole page.
  document.addEventListener('keydown', (e) => {
    const el = e.target;
    if (e.key !== 'Enter' || e.isComposing || !(el instanceof HTMLInputElement) || el.type !== 'text') return;
    const form = el.form;
    if (!form || form.dataset.enter !== 'next') return;
    e.preventDefault();
    // A group of radio buttons is one stop, as for Tab.
    const fields = Array.from(form.elements).filter((f) => !f.disabled && f.type !== 'hidden'
      && (f.type !== 'radio' || form.querySelector(`input[type=radio][name="${CSS.escape(f.name)}"]`) === f));
    const next = fields[fields.indexOf(el) + 1];
    if (next) next.focus();
  });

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
  // The reload for a page the player shows by itself waits a moment: the stop page of a
  // forced close comes just before "closed", and a reload at once would end this stream
  // before that event arrives and then ask a player that is gone for the page.
  let reload = 0;
  const showClosed = () => {
    if (closed) return;
    closed = true;
    clearTimeout(reload);
    events.close();
    for (const id of [...dialogs.keys()]) remove(id);
    document.title = 'Работа плеера завершена — Nimbrel';
    const done = make('main', { id: 'nimbrel-closed' });
    const heading = make('h1', { textContent: 'Работа плеера завершена', tabIndex: -1 }, done);
    make('p', { textContent: 'Эту вкладку можно закрыть.' }, done);
    body.replaceChildren(done);
    heading.focus();
    window.close();
  };

  const handlers = {
    page: (d) => {
      if (String(d.serial) === serial) return;
      clearTimeout(reload);
      reload = setTimeout(() => {
        reload = 0;
        location.replace('/view');
      }, 100);
    },
    timer: replaceImage,
    time: showTimeLeft,
    status: (d) => { status.textContent = d.text || ''; },
    // While the reload waits, dialogs are left to the next page: its stream gets every open one.
    message: (d) => { if (!reload) openDialog('message', d); },
    ask: (d) => { if (!reload) openDialog('ask', d); },
    save: (d) => { if (!reload) openDialog('save', d); },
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
