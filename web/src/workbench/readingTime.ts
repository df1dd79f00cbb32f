// The reading-time estimate of the details panel: 400 words a minute,
// rounded up to whole minutes.

const wordsPerMinute = 400;

export function readingTime(words: number, en: boolean): string {
  const minutes = Math.ceil(Math.max(0, words) / wordsPerMinute);
  const hours = Math.floor(minutes / 60);
  const rest = minutes % 60;
  const min = en ? ' min' : ' 分钟';
  if (hours === 0) return `${minutes}${min}`;
  const h = `${hours}${en ? ' h' : ' 小时'}`;
  return rest === 0 ? h : `${h} ${rest}${min}`;
}
