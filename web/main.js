// Entry of the page's one script module.
import { invoke } from './shell/ipc.js';
import { logoFullUrl, markUrl } from './shell/images.js';

async function bootstrap() {
  window.addEventListener('contextmenu', (event) => event.preventDefault());
  const icon = document.createElement('link');
  icon.rel = 'icon';
  icon.href = markUrl;
  document.head.append(icon);
  const root = document.getElementById('app');
  const info = await invoke('app_info', {});
  const logo = document.createElement('img');
  logo.src = logoFullUrl;
  logo.alt = 'Merivolta';
  const line = document.createElement('p');
  line.id = 'version';
  line.textContent = `Merivolta Diagnostics ${info.version}`;
  root.replaceChildren(logo, line);
  document.documentElement.dataset.ready = 'true';
}

bootstrap().catch((error) => {
  const root = document.getElementById('app');
  if (root) root.textContent = String(error?.message ?? error);
});
