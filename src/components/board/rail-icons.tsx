// Line icons of the tool rail (24-unit boxes, drawn in the current text colour).

import type { Shape } from '@veltra/classroom-kit/board';

const RAIL_PATHS: Readonly<Record<string, string>> = {
  pen: 'M4 20l1-5L16 4l4 4L9 19zM14 6l4 4',
  highlight: 'M5 19h6M8 16l-2-2 9-9 4 4-9 9zM13 7l4 4',
  eraser: 'M4 16l9-9 6 6-7 7H8zM9 11l6 6M8 20h12',
  undo: 'M9 14L4 9l5-5M4 9h11a5 5 0 0 1 0 10h-4',
  redo: 'M15 14l5-5-5-5M20 9H9a5 5 0 0 0 0 10h4',
};

const SHAPE_PATHS: Readonly<Record<Shape, string>> = {
  triangle: 'M12 4l8 16H4z',
  right_triangle: 'M5 4v16h14z',
  square: 'M5 5h14v14H5z',
  rect: 'M3 7h18v10H3z',
  parallelogram: 'M7 6h14l-4 12H3z',
  diamond: 'M12 3l8 9-8 9-8-9z',
  trapezoid: 'M8 6h8l5 12H3z',
  circle: 'M12 4a8 8 0 1 0 0 16a8 8 0 1 0 0-16z',
  ellipse: 'M12 7c5 0 9 2.2 9 5s-4 5-9 5-9-2.2-9-5 4-5 9-5z',
  regular_polygon: 'M12 3l7.8 4.5v9L12 21l-7.8-4.5v-9z',
  line: 'M4 20L20 4',
  arrow: 'M4 20L20 4M11 4h9v9',
  star: 'M12 3l2.6 6 6.4.5-4.9 4.2 1.5 6.3L12 16.6 6.4 20l1.5-6.3L3 9.5 9.4 9z',
};

function Glyph({ d }: { d: string }) {
  return (
    <svg className="tool-rail-icon" viewBox="0 0 24 24" width="22" height="22" aria-hidden="true">
      <path
        d={d}
        fill="none"
        stroke="currentColor"
        strokeWidth="2"
        strokeLinecap="round"
        strokeLinejoin="round"
      />
    </svg>
  );
}

export function RailIcon({ name }: { name: string }) {
  return <Glyph d={RAIL_PATHS[name] ?? ''} />;
}

export function ShapeIcon({ shape }: { shape: Shape }) {
  return <Glyph d={SHAPE_PATHS[shape]} />;
}
