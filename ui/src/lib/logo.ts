// The 64 × 64 logo, held in the page as a data URI: a dark rounded square, a teal arc and a
// blue arrow.
const svg = `<svg xmlns="http://www.w3.org/2000/svg" width="64" height="64" viewBox="0 0 64 64">
<rect width="64" height="64" rx="15" fill="#0b1433"/>
<path d="M17 40a16 16 0 0 1 26-18" fill="none" stroke="#19c3a6" stroke-width="6" stroke-linecap="round"/>
<path d="M24 45h20" fill="none" stroke="#3d7bff" stroke-width="6" stroke-linecap="round"/>
<path d="M39 36l9 9-9 9" fill="none" stroke="#3d7bff" stroke-width="6" stroke-linecap="round" stroke-linejoin="round"/>
</svg>`;

export const LOGO_URI = "data:image/svg+xml," + encodeURIComponent(svg);
