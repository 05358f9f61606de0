// Stands in for a screen whose own module has not been built yet, so each window still shows
// that it reached the right content.
export function ScreenPlaceholder({ screen, className }: { screen: string; className?: string }) {
  return <div data-screen={screen} className={className ?? "h-full w-full"} />;
}
