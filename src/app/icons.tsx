// The icon sprite, inserted once at the start of the body so icons still draw if the network
// drops later. Icons refer to its symbols with <use href="#i-…">.

const SPRITE = `<svg xmlns="http://www.w3.org/2000/svg">
<symbol id="i-reload" viewBox="0 0 24 24"><path fill="none" stroke="currentColor" stroke-width="2" stroke-linecap="round" d="M20 12a8 8 0 1 1-2.34-5.66M20 4v4h-4"/></symbol>
<symbol id="i-link" viewBox="0 0 24 24"><path fill="none" stroke="currentColor" stroke-width="2" stroke-linecap="round" d="M10 14a4 4 0 0 0 5.66 0l3-3a4 4 0 0 0-5.66-5.66l-1 1M14 10a4 4 0 0 0-5.66 0l-3 3a4 4 0 0 0 5.66 5.66l1-1"/></symbol>
</svg>`;

export function insertIconSprite(doc: Document = document): void {
  if (doc.getElementById('icon-sprite')) return;
  const holder = doc.createElement('div');
  holder.id = 'icon-sprite';
  holder.setAttribute('aria-hidden', 'true');
  holder.style.cssText = 'position:fixed;width:0;height:0;overflow:hidden';
  holder.innerHTML = SPRITE;
  doc.body.prepend(holder);
}

export function Icon({ name }: { name: string }) {
  return (
    <svg className="icon" width="20" height="20" aria-hidden="true">
      <use href={`#i-${name}`} />
    </svg>
  );
}
