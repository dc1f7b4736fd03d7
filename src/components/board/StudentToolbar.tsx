// The student's tool rail beside the board: the drawing tools, the shapes menu, the ink popover
// (colours, stroke sizes, line style) and undo/redo. It only drives the engine; the engine's state
// says what is held. Tooltips name each shortcut, as the keyboard handler binds them.

import { useEffect, useRef, useState, type ReactNode } from 'react';
import { useTranslation } from 'react-i18next';
import {
  HIGHLIGHT_INK,
  INK_COLORS,
  INKS,
  isChalk,
  isPaletteInk,
  SIDES_MAX,
  SIDES_MIN,
  SIZE_PX,
  SIZES,
  sizeOf,
  type Shape,
  type Tool,
} from '@veltra/classroom-kit/board';
import type { BoardEngine, EngineState } from '@veltra/classroom-kit/engine';
import { levelContext, type UiLevel } from '@veltra/classroom-kit/i18n';
import { TOOL_KEYS } from '@veltra/classroom-kit/input';

import { RailIcon, ShapeIcon } from './rail-icons';
import './tool-rail.css';

export type ToolbarEngine = Pick<
  BoardEngine,
  | 'setTool'
  | 'setShape'
  | 'setSides'
  | 'setColor'
  | 'setHighlightColor'
  | 'setSize'
  | 'setDashed'
  | 'undoOnce'
  | 'redoOnce'
  | 'page'
>;

export type ToolbarState = Pick<
  EngineState,
  'tool' | 'shape' | 'sides' | 'color' | 'hlColor' | 'size' | 'dashed' | 'canUndo' | 'canRedo'
>;

export interface StudentToolbarProps {
  engine: ToolbarEngine;
  state: ToolbarState;
  level?: UiLevel;
  /** Tooltips name the keys (default on). */
  shortcuts?: boolean;
  /** Buttons of the caller, after the shapes. */
  extra?: ReactNode;
  /** Command-key wording; by default read from the platform. */
  mac?: boolean;
}

/** The shapes menu in rows, without group titles. */
export const SHAPE_ROWS: readonly (readonly Shape[])[] = [
  ['triangle', 'right_triangle', 'circle', 'ellipse', 'regular_polygon'],
  ['square', 'rect', 'parallelogram', 'diamond', 'trapezoid'],
  ['line', 'arrow', 'star'],
];

const RAIL_TOOLS: readonly Extract<Tool, 'pen' | 'highlight' | 'eraser'>[] = [
  'pen',
  'highlight',
  'eraser',
];

type Popover = 'ink' | 'shapes' | null;

const onMac = (): boolean =>
  typeof navigator !== 'undefined' && /Mac|iPhone|iPad/.test(navigator.platform || '');

/** The keys of undo and redo as the platform writes them. */
export function historyKeys(mac: boolean): { undo: string; redo: string } {
  return mac ? { undo: '⌘Z', redo: '⇧⌘Z' } : { undo: 'Ctrl+Z', redo: 'Ctrl+Shift+Z' };
}

/** Closes the open popover on a press outside the rail or on Escape. */
function useDismiss(open: Popover, rail: React.RefObject<HTMLElement | null>, close: () => void) {
  useEffect(() => {
    if (!open) return;
    const press = (e: PointerEvent) => {
      if (!rail.current?.contains(e.target as Node)) close();
    };
    const key = (e: KeyboardEvent) => {
      if (e.key === 'Escape') close();
    };
    document.addEventListener('pointerdown', press, true);
    document.addEventListener('keydown', key);
    return () => {
      document.removeEventListener('pointerdown', press, true);
      document.removeEventListener('keydown', key);
    };
  }, [open, rail, close]);
}

export function StudentToolbar({
  engine,
  state,
  level = 'G3_5',
  shortcuts = true,
  extra,
  mac = onMac(),
}: StudentToolbarProps) {
  const { t } = useTranslation('room');
  const tier = (key: string, vars: Record<string, unknown> = {}) =>
    t(key, { ...vars, context: levelContext(level) });
  const [open, setOpen] = useState<Popover>(null);
  const rail = useRef<HTMLDivElement>(null);
  const close = useRef(() => setOpen(null)).current;
  useDismiss(open, rail, close);
  const tip = (label: string, key?: string) => (shortcuts && key ? `${label} (${key})` : label);
  const keys = historyKeys(mac);
  const chalk = isChalk(engine.page()?.background ?? '');
  const ink = state.tool === 'highlight' ? (state.hlColor ?? state.color) : state.color;

  const pickTool = (tool: Tool) => {
    setOpen(null);
    engine.setTool(tool);
  };
  const toggleShapes = () => {
    // The last shape used is held again at once; the menu offers the others.
    engine.setShape(state.shape);
    setOpen(open === 'shapes' ? null : 'shapes');
  };

  return (
    <div
      className="tool-rail"
      role="toolbar"
      aria-orientation="vertical"
      aria-label={tier('tool.rail')}
      ref={rail}
    >
      {RAIL_TOOLS.map((tool) => (
        <RailButton
          key={tool}
          icon={tool}
          label={tier(`tool.${tool}`)}
          title={tip(tier(`tool.${tool}`), TOOL_KEYS[tool])}
          pressed={state.tool === tool}
          onPress={() => pickTool(tool)}
        />
      ))}
      <RailButton
        icon={<ShapeIcon shape={state.shape} />}
        label={tier('tool.shapes')}
        title={tier('tool.shapes')}
        pressed={state.tool === 'shape'}
        expanded={open === 'shapes'}
        onPress={toggleShapes}
      />
      {open === 'shapes' && (
        <ShapesMenu
          state={state}
          label={(shape) => tier(`shape.${shape}`, { n: state.sides })}
          sidesLabel={tier('shape.sides')}
          onShape={(shape) => {
            engine.setShape(shape);
            setOpen(null);
          }}
          onSides={(n) => engine.setSides(n)}
        />
      )}
      {extra}
      <hr className="tool-rail-sep" />
      <RailButton
        icon={<span className="tool-rail-swatch" style={{ background: swatchOf(ink, chalk) }} />}
        label={tier('tool.ink')}
        title={tier('tool.ink')}
        pressed={false}
        expanded={open === 'ink'}
        onPress={() => setOpen(open === 'ink' ? null : 'ink')}
      />
      {open === 'ink' && (
        <InkPopover
          state={state}
          ink={ink}
          chalk={chalk}
          label={tier}
          onInk={(choice) => {
            if (state.tool === 'highlight') engine.setHighlightColor(choice);
            else engine.setColor(choice);
            setOpen(null);
          }}
          onSize={(px) => {
            engine.setSize(px);
            setOpen(null);
          }}
          onDashed={(dashed) => {
            engine.setDashed(dashed);
            setOpen(null);
          }}
        />
      )}
      <hr className="tool-rail-sep" />
      <RailButton
        icon="undo"
        label={tier('tool.undo')}
        title={tip(tier('tool.undo'), keys.undo)}
        disabled={!state.canUndo}
        onPress={() => engine.undoOnce()}
      />
      <RailButton
        icon="redo"
        label={tier('tool.redo')}
        title={tip(tier('tool.redo'), keys.redo)}
        disabled={!state.canRedo}
        onPress={() => engine.redoOnce()}
      />
    </div>
  );
}

function swatchOf(ink: string, chalk: boolean): string {
  const colors = isPaletteInk(ink) ? INK_COLORS[ink] : INK_COLORS.black;
  return chalk ? colors.chalk : colors.ordinary;
}

interface RailButtonProps {
  icon: string | ReactNode;
  label: string;
  title: string;
  pressed?: boolean;
  expanded?: boolean;
  disabled?: boolean;
  onPress: () => void;
}

function RailButton({ icon, label, title, pressed, expanded, disabled, onPress }: RailButtonProps) {
  return (
    <button
      type="button"
      className="tool-rail-button"
      title={title}
      aria-label={title}
      {...(pressed === undefined ? {} : { 'aria-pressed': pressed })}
      {...(expanded === undefined ? {} : { 'aria-expanded': expanded, 'aria-haspopup': true })}
      disabled={disabled}
      onClick={onPress}
    >
      {typeof icon === 'string' ? <RailIcon name={icon} /> : icon}
      <span className="tool-rail-label">{label}</span>
    </button>
  );
}

interface ShapesMenuProps {
  state: ToolbarState;
  label: (shape: Shape) => string;
  sidesLabel: string;
  onShape: (shape: Shape) => void;
  onSides: (n: number) => void;
}

function ShapesMenu({ state, label, sidesLabel, onShape, onSides }: ShapesMenuProps) {
  const sides = Array.from({ length: SIDES_MAX - SIDES_MIN + 1 }, (_, i) => SIDES_MIN + i);
  return (
    <div className="tool-rail-pop tool-rail-shapes" role="menu">
      {SHAPE_ROWS.map((row) => (
        <div className="tool-rail-row" key={row.join()}>
          {row.map((shape) => (
            <button
              key={shape}
              type="button"
              role="menuitemradio"
              aria-checked={state.tool === 'shape' && state.shape === shape}
              className="tool-rail-choice"
              title={label(shape)}
              aria-label={label(shape)}
              onClick={() => onShape(shape)}
            >
              <ShapeIcon shape={shape} />
            </button>
          ))}
        </div>
      ))}
      <label className="tool-rail-sides">
        {sidesLabel}
        <select value={state.sides} onChange={(e) => onSides(Number(e.target.value))}>
          {sides.map((n) => (
            <option key={n} value={n}>
              {n}
            </option>
          ))}
        </select>
      </label>
    </div>
  );
}

interface InkPopoverProps {
  state: ToolbarState;
  ink: string;
  chalk: boolean;
  label: (key: string) => string;
  onInk: (ink: string) => void;
  onSize: (px: number) => void;
  onDashed: (dashed: boolean) => void;
}

function InkPopover({ state, ink, chalk, label, onInk, onSize, onDashed }: InkPopoverProps) {
  const inks: readonly string[] = state.tool === 'highlight' ? [HIGHLIGHT_INK, ...INKS] : INKS;
  const size = sizeOf(state.size);
  const inkName = (name: string) =>
    label(chalk && name === 'black' ? 'ink.chalkWhite' : `ink.${name}`);
  return (
    <div className="tool-rail-pop tool-rail-ink" role="menu">
      <div className="tool-rail-row tool-rail-colors">
        {inks.map((name) => (
          <button
            key={name}
            type="button"
            role="menuitemradio"
            aria-checked={ink === name}
            className="tool-rail-color"
            title={inkName(name)}
            aria-label={inkName(name)}
            style={{ background: swatchOf(name, chalk) }}
            onClick={() => onInk(name)}
          />
        ))}
      </div>
      <div className="tool-rail-row">
        {SIZES.map((name) => (
          <button
            key={name}
            type="button"
            role="menuitemradio"
            aria-checked={size === name}
            className="tool-rail-choice tool-rail-size"
            title={label(`size.${name}`)}
            aria-label={label(`size.${name}`)}
            onClick={() => onSize(SIZE_PX[name])}
          >
            <span style={{ height: `${SIZE_PX[name]}px` }} />
          </button>
        ))}
      </div>
      {state.tool === 'shape' && (
        <div className="tool-rail-row">
          {[false, true].map((dashed) => (
            <button
              key={String(dashed)}
              type="button"
              role="menuitemradio"
              aria-checked={state.dashed === dashed}
              className="tool-rail-choice tool-rail-line"
              title={label(dashed ? 'line.dashed' : 'line.solid')}
              aria-label={label(dashed ? 'line.dashed' : 'line.solid')}
              onClick={() => onDashed(dashed)}
            >
              <span className={dashed ? 'dashed' : ''} />
            </button>
          ))}
        </div>
      )}
    </div>
  );
}
