// Fixed artwork of the two players; the view box is 0 0 100 100 at any size.

export interface DeviceIllustrationProps {
  model: string;
  size: number;
}

function SSeries() {
  return (
    <>
      <defs>
        <linearGradient id="s-series-body" x1="0" y1="0" x2="1" y2="1">
          <stop offset="0%" stop-color="#3a6a9a" />
          <stop offset="100%" stop-color="#1a3a5c" />
        </linearGradient>
      </defs>
      <rect x="20" y="10" width="60" height="80" rx="10" fill="url(#s-series-body)" stroke="#1a3a5c" stroke-width="1.5" />
      <rect x="27" y="17" width="46" height="22" rx="2" fill="#3a5a7a" stroke="#0a1a2a" stroke-width="0.8" />
      <rect x="29" y="19" width="42" height="18" rx="1" fill="#5a7a9a" opacity="0.6" />
      <rect x="31" y="22" width="20" height="2" fill="#0a1a2a" opacity="0.7" />
      <rect x="31" y="26" width="14" height="1.5" fill="#0a1a2a" opacity="0.5" />
      <circle cx="50" cy="60" r="11" fill="#2a4a6a" stroke="#0a1a2a" stroke-width="0.8" />
      <circle cx="50" cy="60" r="4" fill="#5a7a9a" />
      <polygon points="50,50 48,53 52,53" fill="#0a1a2a" />
      <polygon points="50,70 48,67 52,67" fill="#0a1a2a" />
      <polygon points="40,60 43,58 43,62" fill="#0a1a2a" />
      <polygon points="60,60 57,58 57,62" fill="#0a1a2a" />
      <text x="50" y="86" font-size="6" font-weight="bold" font-family="Arial, Helvetica, sans-serif" text-anchor="middle" fill="#ffffff">
        Rio
      </text>
    </>
  );
}

function Rio500() {
  return (
    <>
      <defs>
        <linearGradient id="rio-500-body" x1="0" y1="0" x2="1" y2="1">
          <stop offset="0%" stop-color="#3a4a5a" />
          <stop offset="100%" stop-color="#1a2a3a" />
        </linearGradient>
      </defs>
      <rect x="18" y="12" width="64" height="76" rx="8" fill="url(#rio-500-body)" stroke="#1a1a2a" stroke-width="1.5" />
      <rect x="24" y="18" width="52" height="20" rx="2" fill="#2a3a4a" stroke="#0a0a1a" stroke-width="0.8" />
      <rect x="26" y="20" width="48" height="16" rx="1" fill="#4a5a6a" opacity="0.7" />
      <rect x="28" y="23" width="22" height="2" fill="#0a0a1a" opacity="0.7" />
      <rect x="28" y="27" width="16" height="1.5" fill="#0a0a1a" opacity="0.5" />
      <circle cx="50" cy="55" r="13" fill="#1a2a3a" stroke="#0a0a1a" stroke-width="0.8" />
      <circle cx="50" cy="55" r="5" fill="#3a4a5a" />
      <circle cx="32" cy="55" r="3" fill="#1a2a3a" />
      <circle cx="68" cy="55" r="3" fill="#1a2a3a" />
      <text x="50" y="80" font-size="7" font-weight="bold" font-family="Arial, Helvetica, sans-serif" text-anchor="middle" fill="#cccccc">
        Rio
      </text>
    </>
  );
}

export function DeviceIllustration({ model, size }: DeviceIllustrationProps) {
  return (
    <svg width={size} height={size} viewBox="0 0 100 100" fill="none" aria-hidden="true">
      {model === 'rio-500' ? <Rio500 /> : <SSeries />}
    </svg>
  );
}
