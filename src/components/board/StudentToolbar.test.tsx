// @vitest-environment jsdom
import { cleanup, fireEvent, render, screen } from '@testing-library/react';
import { I18nextProvider } from 'react-i18next';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { newPage } from '@veltra/classroom-kit/board';

import { i18n } from '../../i18n';
import { StudentToolbar, type ToolbarEngine, type ToolbarState } from './StudentToolbar';

afterEach(cleanup);

const STATE: ToolbarState = {
  tool: 'pen',
  shape: 'rect',
  sides: 6,
  color: 'black',
  hlColor: null,
  size: 2,
  dashed: false,
  canUndo: true,
  canRedo: false,
};

function engine(background = 'plain'): ToolbarEngine & Record<string, ReturnType<typeof vi.fn>> {
  const page = newPage();
  page.background = background;
  return {
    setTool: vi.fn(),
    setShape: vi.fn(),
    setSides: vi.fn(),
    setColor: vi.fn(),
    setHighlightColor: vi.fn(),
    setSize: vi.fn(),
    setDashed: vi.fn(),
    undoOnce: vi.fn(),
    redoOnce: vi.fn(),
    page: vi.fn(() => page),
  };
}

function rail(state: Partial<ToolbarState> = {}, options: { mac?: boolean; bg?: string } = {}) {
  const e = engine(options.bg);
  render(
    <I18nextProvider i18n={i18n}>
      <StudentToolbar engine={e} state={{ ...STATE, ...state }} mac={options.mac ?? false} />
    </I18nextProvider>,
  );
  return e;
}

const button = (name: string | RegExp) => screen.getByRole('button', { name });

describe('the tool rail', () => {
  it('names each tool with its shortcut and shows which is held', () => {
    rail({ tool: 'highlight' });
    expect(button('Bút (P)').getAttribute('aria-pressed')).toBe('false');
    expect(button('Tô sáng (H)').getAttribute('aria-pressed')).toBe('true');
    expect(button('Tẩy (E)')).toBeTruthy();
    expect(button('Hoàn tác (Ctrl+Z)')).toBeTruthy();
    expect(button('Làm lại (Ctrl+Shift+Z)')).toBeTruthy();
  });

  it('writes the command keys the macOS way there', () => {
    rail({}, { mac: true });
    expect(button('Hoàn tác (⌘Z)')).toBeTruthy();
    expect(button('Làm lại (⇧⌘Z)')).toBeTruthy();
  });

  it('picks tools, and undo and redo act only when there is something to take back', () => {
    const e = rail({ canUndo: true, canRedo: false });
    fireEvent.click(button('Tẩy (E)'));
    expect(e.setTool).toHaveBeenCalledWith('eraser');
    fireEvent.click(button(/Hoàn tác/));
    expect(e.undoOnce).toHaveBeenCalledOnce();
    expect((button(/Làm lại/) as HTMLButtonElement).disabled).toBe(true);
  });

  it('the shapes button holds the last shape again and opens the thirteen shapes', () => {
    const e = rail({ shape: 'star' });
    fireEvent.click(button('Hình'));
    expect(e.setShape).toHaveBeenCalledWith('star');
    expect(screen.getAllByRole('menuitemradio')).toHaveLength(13);
    fireEvent.click(screen.getByRole('menuitemradio', { name: 'Đa giác đều 6 cạnh' }));
    expect(e.setShape).toHaveBeenLastCalledWith('regular_polygon');
    expect(screen.queryByRole('menu')).toBeNull();
  });

  it('sets the polygon’s sides from 5 to 12', () => {
    const e = rail();
    fireEvent.click(button('Hình'));
    const select = screen.getByRole<HTMLSelectElement>('combobox', { name: 'Số cạnh' });
    expect([...select.options].map((o) => o.value)).toEqual([
      '5',
      '6',
      '7',
      '8',
      '9',
      '10',
      '11',
      '12',
    ]);
    fireEvent.change(select, { target: { value: '9' } });
    expect(e.setSides).toHaveBeenCalledWith(9);
  });

  it('the ink popover: colours, sizes, and the line style only while a shape is held', () => {
    const e = rail({ tool: 'shape' });
    fireEvent.click(button('Màu'));
    const names = screen.getAllByRole('menuitemradio').map((b) => b.getAttribute('aria-label'));
    expect(names).toEqual([
      'Đen',
      'Xanh dương',
      'Đỏ',
      'Xanh lá',
      'Cam',
      'Tím',
      'Hồng',
      'Xám',
      'Nét mảnh',
      'Nét vừa',
      'Nét đậm',
      'Nét liền',
      'Nét đứt',
    ]);
    fireEvent.click(screen.getByRole('menuitemradio', { name: 'Nét đứt' }));
    expect(e.setDashed).toHaveBeenCalledWith(true);
    expect(screen.queryByRole('menu')).toBeNull();
    fireEvent.click(button('Màu'));
    fireEvent.click(screen.getByRole('menuitemradio', { name: 'Nét đậm' }));
    expect(e.setSize).toHaveBeenCalledWith(8);
  });

  it('with the highlighter held, yellow comes first and sets the highlighter’s own colour', () => {
    const e = rail({ tool: 'highlight' });
    fireEvent.click(button('Màu'));
    const [first] = screen.getAllByRole('menuitemradio');
    expect(first?.getAttribute('aria-label')).toBe('Vàng');
    fireEvent.click(screen.getByRole('menuitemradio', { name: 'Vàng' }));
    expect(e.setHighlightColor).toHaveBeenCalledWith('yellow');
    expect(e.setColor).not.toHaveBeenCalled();
  });

  it('on a chalkboard black is white chalk', () => {
    rail({}, { bg: 'chalk_green' });
    fireEvent.click(button('Màu'));
    expect(screen.getByRole('menuitemradio', { name: 'Phấn trắng' })).toBeTruthy();
  });

  it('Escape and a press outside close a popover', () => {
    rail();
    fireEvent.click(button('Màu'));
    fireEvent.keyDown(document, { key: 'Escape' });
    expect(screen.queryByRole('menu')).toBeNull();
    fireEvent.click(button('Hình'));
    fireEvent.pointerDown(document.body);
    expect(screen.queryByRole('menu')).toBeNull();
  });
});
