// The one element helper of the page. Children given as strings become text
// nodes, so outside text (titles, errors, file names) never becomes markup.

/**
 * @typedef {{
 *   class?: string, text?: string, title?: string, hidden?: boolean, type?: string,
 *   attrs?: Record<string, string>, data?: Record<string, string>,
 *   on?: Record<string, (ev: any) => void>
 * }} Props
 */

/**
 * @template {keyof HTMLElementTagNameMap} K
 * @param {K} tag
 * @param {Props} [props]
 * @param {...(Node | string | null | undefined | false)} children
 * @returns {HTMLElementTagNameMap[K]}
 */
export function el(tag, props = {}, ...children) {
  const node = document.createElement(tag);
  if (props.class) node.className = props.class;
  if (props.text !== undefined) node.textContent = props.text;
  if (props.title !== undefined) node.title = props.title;
  if (props.hidden) node.hidden = true;
  if (props.type !== undefined) node.setAttribute('type', props.type);
  for (const [k, v] of Object.entries(props.attrs ?? {})) node.setAttribute(k, v);
  for (const [k, v] of Object.entries(props.data ?? {})) node.dataset[k] = v;
  for (const [ev, fn] of Object.entries(props.on ?? {})) node.addEventListener(ev, fn);
  for (const child of children) {
    if (child === null || child === undefined || child === false) continue;
    node.append(typeof child === 'string' ? document.createTextNode(child) : child);
  }
  return node;
}

/**
 * The element with this id; a missing one is a fault of the page itself.
 * @template {HTMLElement} [T=HTMLElement]
 * @param {string} id
 * @returns {T}
 */
export function byId(id) {
  const node = document.getElementById(id);
  if (!node) throw new Error(`the page has no element #${id}`);
  return /** @type {T} */ (node);
}

/**
 * @template {Element} [T=HTMLElement]
 * @param {string} selector
 * @param {ParentNode} [root]
 * @returns {T[]}
 */
export function all(selector, root = document) {
  return /** @type {T[]} */ (Array.from(root.querySelectorAll(selector)));
}

/**
 * Makes `nodes` the children of `parent`, in order, moving only what is out
 * of place: when every change is a node new to the page standing in the
 * place of an old one, only those are swapped; else what no longer belongs
 * goes first, so that what stays never has to move. Answers whether any
 * child changed.
 * @param {Element} parent
 * @param {readonly Element[]} nodes
 * @returns {boolean}
 */
export function placeChildren(parent, nodes) {
  const before = [...parent.children];
  if (before.length === nodes.length && parent.childNodes.length === nodes.length) {
    const changed = [];
    for (let i = 0; i < nodes.length; i++) if (before[i] !== nodes[i]) changed.push(i);
    if (changed.length === 0) return false;
    if (changed.every((i) => !nodes[i].isConnected)) {
      for (const i of changed) before[i].replaceWith(nodes[i]);
      return true;
    }
  }
  if (!nodes.some((node) => node.parentNode === parent)) {
    parent.replaceChildren(...nodes);
    return true;
  }
  // What was there stays, in order, with new nodes before and after it (a
  // part of History gaining rows as the view nears): two insertions.
  const at = before.length > 0 ? nodes.indexOf(before[0]) : -1;
  if (at >= 0 && before.every((node, k) => nodes[at + k] === node)) {
    parent.prepend(...nodes.slice(0, at));
    parent.append(...nodes.slice(at + before.length));
    return true;
  }
  const keep = new Set(nodes);
  for (let n = parent.firstChild; n;) {
    const next = n.nextSibling;
    if (!keep.has(/** @type {Element} */ (n))) n.remove();
    n = next;
  }
  let cur = parent.firstChild;
  for (const node of nodes) {
    if (cur === node) cur = cur.nextSibling;
    else parent.insertBefore(node, cur);
  }
  return true;
}

const FSI = '\u2068';
const PDI = '\u2069';

/**
 * A text's nodes, each isolated value (a run between the marks U+2068 and
 * U+2069, as the catalogs' filled values come in right-to-left texts) also in
 * an element that isolates it: not every engine honours the marks alone. The
 * marks stay in the text; one left open runs to the end, as it would there.
 * @param {string} text
 * @returns {(Node | string)[]}
 */
export function isolated(text) {
  /** @type {(Node | string)[][]} */
  const open = [[]];
  let from = 0;
  const flush = (/** @type {number} */ to) => {
    if (to > from) open[open.length - 1].push(text.slice(from, to));
    from = to;
  };
  for (let i = 0; i < text.length; i++) {
    if (text[i] === FSI) {
      flush(i);
      open.push([]);
    } else if (text[i] === PDI && open.length > 1) {
      flush(i + 1);
      const inner = /** @type {(Node | string)[]} */ (open.pop());
      open[open.length - 1].push(el('bdi', {}, ...inner));
    }
  }
  flush(text.length);
  while (open.length > 1) {
    const inner = /** @type {(Node | string)[]} */ (open.pop());
    open[open.length - 1].push(el('bdi', {}, ...inner));
  }
  return open[0];
}
