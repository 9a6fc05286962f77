// Small drawn icons for buttons whose glyph no bundled or system font carries
// (a character missing from every font shows as a box). The button around an
// icon gives it its accessible name; the drawing itself is hidden from
// assistive technology and takes the text colour.
const PATHS = {
  pause: <path d="M3.5 2h3.5v12H3.5zM9 2h3.5v12H9z" />,
  trash: (
    <path d="M6 2h4l.5 1H13v1.5H3V3h2.5zM4 5.5h8l-.6 8.5H4.6zm2 1.5v5.5h1V7zm3 0v5.5h1V7z" fillRule="evenodd" />
  ),
} as const;

export type IconName = keyof typeof PATHS;

export function Icon({ name }: { name: IconName }) {
  return (
    <svg className="icon" width="1em" height="1em" viewBox="0 0 16 16" fill="currentColor" aria-hidden="true" focusable="false">
      {PATHS[name]}
    </svg>
  );
}
