// The window tests' stand-in page: reaches the back end only through the
// shell's injected interface, as the application's page does.
const seam = window.__KORVANEL__;
const text = (id, value) => { document.getElementById(id).textContent = value; };

window.__heard = [];
window.__listening = 0;
text('stored', localStorage.getItem('korvanel.window-test') ?? 'none');

if (seam) {
  seam.invoke('app_version').then((v) => text('version', `Version ${v}`), (e) => text('version', String(e)));
  for (const name of ['files-opened', 'link-sent']) {
    seam.listen(name, (e) => {
      window.__heard.push(e.event);
      const li = document.createElement('li');
      li.textContent = e.event;
      document.getElementById('events').append(li);
    }).then(() => { window.__listening += 1; });
  }
}
document.documentElement.classList.add('ready');
